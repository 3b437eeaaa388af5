// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls and their places as the window is resized.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/app/cuelistview.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/clockformat.h"
#include "tavrel/show/listlayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTime>
#include <QToolButton>

namespace {

constexpr int StripHeight = 26; // the indicator strip along the bottom
constexpr int PanelWidth = 205; // the controls beside the list

// Returns the pointer with its own type, so a control can be created, named and stored in one
// expression.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// The starting value of 80 is repeated as text in the value labels of buildControls; change both
// together, since setValue runs here before anything is connected to the slider.
QSlider* levelSlider(QWidget* parent, const char* name) {
    auto* s = named(new QSlider(Qt::Vertical, parent), name);
    s->setRange(0, 100);
    s->setValue(80);
    return s;
}

} // namespace

// Creates and connects the controls without placing them; their geometry comes from resizeEvent.
// The order matters where a control is the parent of later ones, as cueGroup_ is for its buttons.
void TTavrelForm::buildControls() {
    central_ = named(new QWidget(this), "central");
    setCentralWidget(central_);
    list_ = new CueListView(central_);
    // The list gets pointers to the rows and the colours, so both objects must stay in place for
    // as long as it shows them.
    list_->setContent(&show_.listRows(), &colours_);
    connect(list_, &CueListView::rowClicked, this, &TTavrelForm::listClicked);
    connect(list_, &CueListView::shiftPressed, this, &TTavrelForm::listShiftPressed);
    // playback_ is tested at each double click rather than here, as it may not be there while the
    // window is being built.
    connect(list_, &CueListView::rowDoubleClicked, this, [this] {
        if (playback_) playback_->CuelistDblClick();
    });
    connect(list_, &CueListView::rightReleased, this, &TTavrelForm::rightReleased);
    connect(list_, &CueListView::stepSelection, this, [this](int delta) {
        // The selection stops at either end: one step up from row 0 stays on row 0. The test for
        // an empty list is needed because clamp with an upper limit of -1 below 0 is undefined.
        if (show_.rowCount() > 0) selectRow(std::clamp(selRow_ + delta, 0, show_.rowCount() - 1));
    });

    clock_ = named(new QLabel(central_), "clock");
    clock_->setAlignment(Qt::AlignCenter);
    QFont clockFont = clock_->font();
    clockFont.setPointSize(18);
    clockFont.setBold(true);
    clock_->setFont(clockFont);
    clockColours_ = named(new QComboBox(central_), "clockColours");
    // It shares the clock's rectangle, so it must stay hidden while the clock is to be seen.
    clockColours_->hide();

    cueGroup_ = named(new QGroupBox(QStringLiteral("Cue List"), central_), "cueGroup");
    btnAdd_ = named(new QPushButton(QStringLiteral("Add"), cueGroup_), "btnAdd");
    btnInsert_ = named(new QPushButton(QStringLiteral("Insert"), cueGroup_), "btnInsert");
    btnEdit_ = named(new QPushButton(QStringLiteral("Edit"), cueGroup_), "btnEdit");
    btnDelete_ = named(new QPushButton(QStringLiteral("Delete"), cueGroup_), "btnDelete");
    btnCopy_ = named(new QPushButton(QStringLiteral("Copy"), cueGroup_), "btnCopy");
    btnPaste_ = named(new QPushButton(QStringLiteral("Paste"), cueGroup_), "btnPaste");

    transport_ = named(new QWidget(central_), "transport");
    btnPlay_ = named(new QPushButton(QStringLiteral("Play"), transport_), "btnPlay");
    QFont playFont = btnPlay_->font();
    playFont.setPointSize(16);
    playFont.setBold(true);
    btnPlay_->setFont(playFont);
    // A click must not give the button the focus, so the keyboard stays with the control that had
    // it.
    btnPlay_->setFocusPolicy(Qt::NoFocus);
    connect(btnPlay_, &QPushButton::clicked, this, [this] {
        // The same admission check as for the play key in FormKeyDown: a click that goAdmitted
        // turns down fires nothing.
        if (goAdmitted(QStringLiteral("Play button"))) playSelected();
    });
    linked_ = named(new QCheckBox(QStringLiteral("Linked"), central_), "linked");

    captionL_ = named(new QLabel(QStringLiteral("Left"), central_), "captionL");
    captionR_ = named(new QLabel(QStringLiteral("Right"), central_), "captionR");
    captionMaster_ = named(new QLabel(QStringLiteral("Master"), central_), "captionMaster");
    levelL_ = levelSlider(central_, "levelL");
    levelR_ = levelSlider(central_, "levelR");
    master_ = levelSlider(central_, "master");
    levelValueL_ = named(new QLabel(QStringLiteral("80"), central_), "levelValueL");
    levelValueR_ = named(new QLabel(QStringLiteral("80"), central_), "levelValueR");
    masterValue_ = named(new QLabel(QStringLiteral("80"), central_), "masterValue");

    timeGroup_ = named(new QGroupBox(QStringLiteral("Time"), central_), "timeGroup");
    timeLabel_ = named(new QLabel(QStringLiteral("00:00"), timeGroup_), "timeLabel");
    timeLabel_->setAlignment(Qt::AlignCenter);
    QFont timeFont = timeLabel_->font();
    timeFont.setPointSize(14);
    timeFont.setBold(true);
    timeLabel_->setFont(timeFont);
    countdown_ = named(new QLabel(timeGroup_), "countdown");
    countdown_->setAlignment(Qt::AlignCenter);

    pan_ = named(new QSlider(Qt::Horizontal, central_), "pan");
    // Zero is the centre and the slider's initial value, which the "0" of panValue_ matches until
    // the first movement.
    pan_->setRange(-100, 100);
    labelL_ = named(new QLabel(QStringLiteral("L"), central_), "labelL");
    labelR_ = named(new QLabel(QStringLiteral("R"), central_), "labelR");
    panValue_ = named(new QLabel(QStringLiteral("0"), central_), "panValue");
    panValue_->setAlignment(Qt::AlignCenter);
    // QLabel::setNum exists for int and for double, so the one meant must be named.
    connect(pan_, &QSlider::valueChanged, panValue_, qOverload<int>(&QLabel::setNum));

    focusIndicator_ = named(new QToolButton(central_), "focusIndicator");
    focusIndicator_->setToolTip(QStringLiteral("Tavrel has Focus"));
    focusIndicator_->setText(QStringLiteral("Focus"));
    focusIndicator_->setFocusPolicy(Qt::NoFocus);
    focusIndicator_->hide();
    lightingOK_ = named(new QToolButton(central_), "LightingOK");
    lightingOK_->setText(QStringLiteral("Light"));
    lightingOK_->setToolTip(QStringLiteral("Tavrel Lighting is connected"));
    lightingOK_->setFocusPolicy(Qt::NoFocus);
    lightingOK_->hide();
    oscFlag_ = named(new QLabel(QStringLiteral("OSC"), central_), "oscFlag");
    // Unlike the two indicators before it, this one stays visible and is greyed out instead.
    oscFlag_->setEnabled(false);
    progress_ = named(new QProgressBar(central_), "progress");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // Comes last, when the sliders and their value labels all exist.
    connectLevels();
}

void TTavrelForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // This must run before FormResize, which takes its positions from the master slider and the
    // left caption placed here.
    FormConstrainedResize();
    FormResize();
}

// The list and the controls beside it; the group sizes follow the window height.
void TTavrelForm::FormConstrainedResize() {
    const int w = central_->width();
    const int h = central_->height();
    // The panel sizes are chosen by the height of the whole window, while the positions below are
    // measured within the central widget.
    const ListLayout::Panel panel = ListLayout::panelFor(height());

    // The list is offered what the side panel leaves, but at least 200: a width of 1000 offers
    // 795, a width of 300 still 200.
    const int listWidth = ListLayout::fittedListWidth(w, std::max(w - PanelWidth, 200));
    // Evaluated from the inside out: the playing panel is laid out first, the notice area works
    // with the height it returns, and the list takes the result.
    const int listHeight =
        layoutNoticeArea(listWidth, layoutPlayingPanel(listWidth, std::max(h - StripHeight, 50)));
    list_->setGeometry(0, 0, listWidth, listHeight);
    sizeDescriptionColumn();

    const int x = listWidth + 8;
    // With w = 1000 and a list of 795, x is 803 and pw is 189. The minimum of 120 keeps the
    // buttons usable in a narrow window, where the panel may then run past the edge.
    const int pw = std::max(w - x - 8, 120);
    cueGroup_->setGeometry(x, 44, pw, panel.groupHeight);
    clock_->setGeometry(cueGroup_->x(), 4, cueGroup_->width(), 36);
    clockColours_->setGeometry(clock_->geometry());
    // Two equal columns with 8 pixels before, between and after them: pw = 189 gives bw = 82, so
    // the buttons start at 8 and 98.
    const int bw = (pw - 24) / 2;
    const std::pair<QPushButton*, QPushButton*> rows[] = {
        {btnAdd_, btnInsert_}, {btnEdit_, btnDelete_}, {btnCopy_, btnPaste_}};
    const int tops[] = {panel.addTop, panel.editTop, panel.copyTop};
    for (int i = 0; i < 3; ++i) {
        rows[i].first->setGeometry(8, tops[i], bw, panel.buttonHeight);
        rows[i].second->setGeometry(16 + bw, tops[i], bw, panel.buttonHeight);
    }

    // The transport never covers the cue buttons: for a group at 44 with height 150, bottom() is
    // 193, and the top is at least 201 whatever the panel asks for.
    const int transportTop = std::max(panel.transportTop, cueGroup_->geometry().bottom() + 8);
    transport_->setGeometry(x, transportTop, pw, panel.transportHeight);
    layoutTransport(pw, panel.playHeight, panel.transportHeight);
    linked_->setGeometry(x + 4, transport_->geometry().bottom() + 4, pw - 8, 22);

    // The level sliders below the transport panel, each caption above its slider.
    const int sliderTop = linked_->geometry().bottom() + 4 + ListLayout::SliderCaptionGap;
    // The second 26 leaves room for the value labels under the sliders: h = 700 and sliderTop =
    // 400 give 248. Below 40 the sliders would be useless, so a low window lets them run on
    // downwards instead.
    const int sliderHeight = std::max(h - StripHeight - 26 - sliderTop, 40);
    QSlider* sliders[] = {levelL_, levelR_, master_};
    QLabel* captions[] = {captionL_, captionR_, captionMaster_};
    QLabel* values[] = {levelValueL_, levelValueR_, masterValue_};
    // The three columns are 34 pixels apart. A value label is 36 wide against the slider's 28 and
    // starts 4 pixels further left, which centres it under the slider.
    for (int i = 0; i < 3; ++i) {
        sliders[i]->setGeometry(x + 6 + i * 34, sliderTop, 28, sliderHeight);
        captions[i]->setGeometry(x + 2 + i * 34, sliderTop - ListLayout::SliderCaptionGap, 40, 16);
        values[i]->setGeometry(x + 2 + i * 34, sliderTop + sliderHeight + 2, 36, 16);
        values[i]->setAlignment(Qt::AlignCenter);
    }
}

void TTavrelForm::FormResize() {
    // Takes the space right of the master slider. right() is the last pixel inside: a slider at
    // 877, 28 wide, ends at 904, so x is 916 and a central width of 1000 leaves pw = 76.
    const int x = master_->geometry().right() + 12;
    const int pw = std::max(central_->width() - x - 8, 60);
    timeGroup_->setGeometry(x, captionL_->y(), pw, 78);
    timeLabel_->setGeometry(4, 18, pw - 8, 28);
    countdown_->setGeometry(4, 48, pw - 8, 22);
    // The time group must have its new size by now, as the title's place is worked out from its
    // height.
    placeLoopIndicator(pw);
    // bottom() is the group's last pixel row, so the 1 leads to the first free one before the gap
    // is added.
    const int panTop = timeGroup_->geometry().bottom() + 1 + ListLayout::PanGap;
    pan_->setGeometry(x, panTop, pw, 24);
    const int labelTop = panTop + ListLayout::PanLabelsBelow;
    labelL_->setGeometry(x, labelTop, 16, 16);
    labelR_->setGeometry(x + pw - 16, labelTop, 16, 16);
    // Half the label's width of 40 is taken off to centre it under the slider: for x = 916 and pw
    // = 76 it starts at 934.
    panValue_->setGeometry(x + pw / 2 - 20, labelTop, 40, 16);

    const int stripTop = central_->height() - StripHeight + 2;
    const int focusLeft = ListLayout::focusIndicatorLeft(central_->width());
    focusIndicator_->setGeometry(focusLeft, stripTop, 56, 22);
    // Each indicator has a fixed place, so one that is hidden leaves a gap and the others do not
    // move.
    lightingOK_->setGeometry(focusLeft + ListLayout::IndicatorSpacing, stripTop, 56, 22);
    oscFlag_->setGeometry(focusLeft + 2 * ListLayout::IndicatorSpacing, stripTop, 56, 22);
    // Ends 10 pixels from the right edge; the 4 pixels above and below centre its height of 14 on
    // the 22 of the indicators.
    progress_->setGeometry(central_->width() - 160, stripTop + 4, 150, 14);
}

// The loop indicator sits on the title row of the time group, right of the
// "Time" caption and never over it: in full where it fits, else its symbol.
void TTavrelForm::placeLoopIndicator(int groupWidth) {
    // Where the title ends depends on the style and font in use, so the style is asked for its
    // rectangle instead of measuring the text alone.
    QStyleOptionGroupBox opt;
    opt.initFrom(timeGroup_);
    opt.rect = QRect(0, 0, groupWidth, timeGroup_->height());
    opt.text = timeGroup_->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title = timeGroup_->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                            QStyle::SC_GroupBoxLabel, timeGroup_);
    // The free space after the title, with 4 pixels kept on both sides: a group 120 wide whose
    // title ends at 40 has 72 left.
    const int room = groupWidth - 4 - (title.right() + 4);
    const QFontMetrics fm(loopIndicator_->font());
    const QString full = QStringLiteral("\u21BB Loop");
    const bool fits = fm.horizontalAdvance(full) + 4 <= room;
    loopIndicator_->setText(fits ? full : QStringLiteral("\u21BB"));
    loopIndicator_->setToolTip(QStringLiteral("Loop"));
    // Measured again from the text just chosen. If there is no room even for the symbol, the width
    // shrinks, down to 0, and the caption stays uncovered.
    const int w = std::min(fm.horizontalAdvance(loopIndicator_->text()) + 4, std::max(room, 0));
    loopIndicator_->setGeometry(groupWidth - 4 - w, 2, w, 16);
}

void TTavrelForm::applyClockColour() {
    // The clock colour also goes to the six cue-list buttons and the countdown.
    applySchemeToWindow();
}

// Does nothing as long as there is no clock label.
void TTavrelForm::updateClock() {
    if (clock_) clock_->setText(clockText());
}

// The setting is read at each call, so a changed clock format shows at the next update.
QString TTavrelForm::clockText() const {
    return FormatClock(settings_.Clock, QTime::currentTime());
}
