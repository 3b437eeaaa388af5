// SPDX-License-Identifier: GPL-3.0-or-later
// The cue editor's controls and their places: the top (call, description,
// file, lists), levels, times and trigger, equaliser and reverb (each slider
// showing its value), output, options and the buttons.
#include "tavrel/editor/ledmeter.h"
#include "tavrel/editor/namedcolours.h"
#include "tavrel/editor/tcuefileform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Builds the cue editor's widgets and lays them out. buildControls calls one build method per
// area; each makes its controls, keeps pointers to them in members and returns a container that
// the window's layout takes over. Small helpers give the widgets object names and set limits,
// ranges and colour swatches. Groups that replace one another are all made here, with the
// alternatives hidden at first, so switching later only needs show and hide. Until buildControls
// has run, the member pointers do not lead to usable controls.
template <typename W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// The validator restricts what can be typed, not the meaning of the text: with decimals, both an
// empty box and "1.2.3" pass, so whoever reads the box still has to parse it. The box owns its
// validator.
QLineEdit* numberBox(const char* name, int maxLength, bool decimals = false) {
    auto* box = named(new QLineEdit, name);
    box->setMaxLength(maxLength);
    box->setValidator(new QRegularExpressionValidator(
        QRegularExpression(decimals ? QStringLiteral("[0-9.]*") : QStringLiteral("[0-9]*")), box));
    box->setMaximumWidth(70);
    return box;
}

// Arrow keys and page clicks move by the same step. Dragging is not tied to the step and can stop
// at any whole number in the range.
QSlider* slider(const char* name, Qt::Orientation o, int min, int max, int step) {
    auto* s = named(new QSlider(o), name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setPageStep(step);
    return s;
}

// Each entry carries its colour as a uint in the item data, so a colour can be looked up by value
// whatever its place in the list. A search has to use the same type.
QComboBox* colourList(const char* name) {
    auto* list = named(new QComboBox, name);
    for (const NamedColour& c : NamedColours) {
        QPixmap swatch(14, 14);
        swatch.fill(Colors::toQColor(c.value));
        list->addItem(QIcon(swatch), QLatin1String(c.name), QVariant::fromValue(uint(c.value)));
    }
    return list;
}

} // namespace

void Tcuefileform::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* caption = named(new QLabel, "captionLabel");
    QFont big = caption->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    caption->setFont(big);
    // The caption follows later title changes through the signal. The signal does not fire for a
    // title set earlier, so the current title is copied by hand as well.
    connect(this, &QWidget::windowTitleChanged, caption, &QLabel::setText);
    caption->setText(windowTitle());
    layout->addWidget(caption);
    layout->addWidget(buildTop());
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildLevels());
    middle->addWidget(buildMeters());
    // Only the times have a stretch factor here, so they take the spare width while the sliders
    // and meters stay compact.
    middle->addWidget(buildTimes(), 1);
    middle->addWidget(buildEffects());
    layout->addLayout(middle);
    auto* lower = new QHBoxLayout;
    lower->addWidget(buildOutput());
    lower->addWidget(buildOptions(), 1);
    layout->addLayout(lower);
    layout->addWidget(buildButtons());
}

// Call, description and cue number fill rows 0 and 1, the file rows 2 and 3, and the four lists
// row 4. The move buttons stand in a column of their own beside the first two rows.
QWidget* Tcuefileform::buildTop() {
    auto* box = new QWidget;
    auto* g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    call_ = named(new QLineEdit, "Edit3");
    call_->setMaxLength(5);
    call_->setMaximumWidth(80);
    description_ = named(new QLineEdit, "Edit1");
    description_->setMaxLength(120);
    cueNumber_ = numberBox("Cuenum", 3);
    g->addWidget(new QLabel(QStringLiteral("Cue Call")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Cue Description")), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Cue #")), 0, 3);
    g->addWidget(call_, 1, 0);
    g->addWidget(description_, 1, 1, 1, 2);
    g->addWidget(cueNumber_, 1, 3);
    g->addWidget(buildMoveButtons(), 0, 4, 2, 1);

    fileLabel_ = named(new QLabel(QStringLiteral("Sound file name or Cue #")), "fileLabel");
    file_ = named(new QLineEdit, "Edit2");
    file_->setAcceptDrops(false); // drops reach the window, which takes the first file
    btnBrowse_ = named(new QPushButton(QStringLiteral("Browse for File")), "btnBrowse");
    runTime_ = named(new QLabel, "runtime");
    g->addWidget(fileLabel_, 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Run Time:")), 2, 2);
    g->addWidget(runTime_, 2, 3);
    g->addWidget(file_, 3, 0, 1, 3);
    g->addWidget(btnBrowse_, 3, 3);
    // Tab goes from the description to the file, not into "Cue #", where
    // typing starts a move; "Cue #" and the move buttons follow "Browse".
    setTabOrder(description_, file_);
    setTabOrder(file_, btnBrowse_);

    type_ = named(new QComboBox, "TypeComboBox");
    // The type code travels as item data, so the order of the entries need not match the codes.
    // Find a type by its data, not by its row.
    for (const CueTypeName& t : cueTypeNames())
        type_->addItem(QLatin1String(t.name), t.code);
    action_ = named(new QComboBox, "cueaction");
    // These entries carry no item data, unlike the cue types. Only the row or the text tells which
    // one is chosen, so inserting or reordering entries changes what a row number means.
    action_->addItems({"Play", "Pause", "Resume", "Fade Out", "Stop", "Wait for End"});
    advance_ = named(new QComboBox, "autoadv");
    advance_->addItems({"NO Auto Adv", "Adv at End", "Adv at Start", "Adv at Fade",
                        "Adv at V Pause", "Adv at Load"});
    cueKey_ = named(new QComboBox, "cuekey");
    cueKey_->setToolTip(QStringLiteral("F key or Interface trigger"));
    // "No" is row 0, F1 to F12 are rows 1 to 12 and I1 to I16 are rows 13 to 28; I3, for example,
    // is row 15.
    cueKey_->addItem(QStringLiteral("No"));
    for (int i = 1; i <= 12; ++i)
        cueKey_->addItem("F" + QString::number(i));
    for (int i = 1; i <= 16; ++i)
        cueKey_->addItem("I" + QString::number(i));
    // The array copies the pointers, so it has to come after all four lists have been made.
    const std::array<std::pair<const char*, QComboBox*>, 4> lists{{{"Cue Type:", type_},
                                                                   {"Cue Action", action_},
                                                                   {"Cue Advance", advance_},
                                                                   {"F key", cueKey_}}};
    auto* row = new QHBoxLayout;
    for (const auto& [label, list] : lists) {
        row->addWidget(new QLabel(QLatin1String(label)));
        row->addWidget(list, 1);
    }
    g->addLayout(row, 4, 0, 1, 4);
    g->setColumnStretch(1, 1);
    return box;
}

// Sliders 0 and 1 are the left and right start levels, 2 and 3 the left and right end levels. Each
// pair has its own "Linked" box below it.
QWidget* Tcuefileform::buildLevels() {
    auto* box = named(new QGroupBox(QStringLiteral("Levels")), "levelGroup");
    auto* g = new QGridLayout(box);
    const char* names[] = {"RxSlider1", "RxSlider2", "RxSlider3", "RxSlider4"};
    const char* captions[] = {"L", "R", "L", "R"};
    for (int i = 0; i < 4; ++i) {
        levels_[size_t(i)] = slider(names[i], Qt::Vertical, 0, 100, 1);
        levels_[size_t(i)]->setMinimumHeight(110);
        levelValues_[size_t(i)] = new QLabel(QStringLiteral("100"));
        levelValues_[size_t(i)]->setAlignment(Qt::AlignCenter);
        // From top to bottom the grid holds the Start and End headings (row 0), values, sliders,
        // channel letters and the link boxes (row 4). The slider index is also the column.
        g->addWidget(levelValues_[size_t(i)], 1, i);
        g->addWidget(levels_[size_t(i)], 2, i, Qt::AlignHCenter);
        g->addWidget(new QLabel(QLatin1String(captions[i])), 3, i, Qt::AlignHCenter);
    }
    g->addWidget(new QLabel(QStringLiteral("Start")), 0, 0, 1, 2, Qt::AlignHCenter);
    g->addWidget(new QLabel(QStringLiteral("End")), 0, 2, 1, 2, Qt::AlignHCenter);
    startLinked_ = named(new QCheckBox(QStringLiteral("Linked")), "slinked");
    endLinked_ = named(new QCheckBox(QStringLiteral("Linked")), "elinked");
    g->addWidget(startLinked_, 4, 0, 1, 2);
    g->addWidget(endLinked_, 4, 2, 1, 2);
    return box;
}

// Fade times are whole tenths of a second, while start and stop times accept a decimal point. Code
// that compares or adds the two kinds has to convert first.
QWidget* Tcuefileform::buildTimes() {
    auto* box = named(new QGroupBox(QStringLiteral("Times")), "editorTimes");
    auto* g = new QGridLayout(box);
    // In tenths, 25 means 2.5 seconds, and the four digits reach 9999, or 999.9 seconds.
    mixTime_ = numberBox("MixTime", 4);
    mixTime_->setToolTip(QStringLiteral("Time is in Tenths of Seconds"));
    outTime_ = numberBox("OutTime", 4);
    outTime_->setToolTip(QStringLiteral("Time is in Tenths of Seconds"));
    fadeAtEnd_ = numberBox("fadetime", 4);
    fadeAtEnd_->setToolTip(QStringLiteral(">= Fade Out time"));
    fadeAtEndLabel_ = new QLabel(QStringLiteral("Fade at End - "));
    autoFade_ = named(new QCheckBox(QStringLiteral("Auto Fade")), "autofade");
    loop_ = named(new QCheckBox(QStringLiteral("Loop")), "loop");
    autoPlay_ = named(new QCheckBox(QStringLiteral("Auto Play")), "autoplay");
    xfade_ = named(new QCheckBox(QStringLiteral("XFade")), "xfade");
    startTime_ = numberBox("starttime", 7, true);
    startTime_->setToolTip(QStringLiteral("Cue Start time"));
    stopTime_ = numberBox("Stoptime", 7, true);
    stopTime_->setToolTip(QStringLiteral("Cue Stop time"));
    btnStartStop_ = named(new QPushButton(QStringLiteral("Start/Stop")), "btnStartStop");
    g->addWidget(new QLabel(QStringLiteral("Fade time")), 0, 0);
    g->addWidget(mixTime_, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Fade Out")), 1, 0);
    g->addWidget(outTime_, 1, 1);
    g->addWidget(fadeAtEndLabel_, 2, 0);
    g->addWidget(fadeAtEnd_, 2, 1);
    g->addWidget(autoFade_, 0, 2);
    g->addWidget(loop_, 1, 2);
    g->addWidget(autoPlay_, 2, 2);
    g->addWidget(xfade_, 3, 2);
    g->addWidget(btnStartStop_, 3, 0);
    // Start and stop time share one grid cell, which keeps both beside the Start/Stop button.
    auto* times = new QHBoxLayout;
    times->addWidget(startTime_);
    times->addWidget(stopTime_);
    g->addLayout(times, 3, 1);

    auto* trigger = named(new QGroupBox(QStringLiteral("Trigger")), "triggerGroup");
    auto* t = new QGridLayout(trigger);
    // Radio buttons with the same parent exclude each other. Adding both to the trigger group's
    // layout gives them that parent, so no button group is needed.
    triggerPlay_ = named(new QRadioButton(QStringLiteral("Play Key")), "TriggerPlay");
    triggerTime_ = named(new QRadioButton(QStringLiteral("Time Line")), "TriggerTime");
    timeCue_ = numberBox("Stimecue", 5);
    timeCue_->setToolTip(QStringLiteral("The playing cue being timed (0: timecode from outside)"));
    // Eleven characters are just enough for a full timecode such as 01:02:03:04. The
    // digits-and-point validator that numberBox sets is replaced below, since it would refuse the
    // colons.
    timeSpot_ = numberBox("Stimespot", 11, true);
    // Seconds in the watched cue, or with cue 0 a timecode hh:mm:ss:ff.
    timeSpot_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.:;]*")), timeSpot_));
    timeSpot_->setToolTip(
        QStringLiteral("When in the playing cue to Play (seconds); for cue 0 the timecode "
                       "hh:mm:ss:ff"));
    t->addWidget(triggerPlay_, 0, 0);
    t->addWidget(triggerTime_, 1, 0);
    t->addWidget(new QLabel(QStringLiteral("Cue #")), 0, 1);
    t->addWidget(timeCue_, 0, 2);
    t->addWidget(new QLabel(QStringLiteral("at")), 1, 1);
    t->addWidget(timeSpot_, 1, 2);
    g->addWidget(trigger, 4, 0, 1, 3);
    return box;
}

// Equaliser, reverb and position sit in one column. A hidden group takes no room in the layout, so
// the position group can appear where the reverb was.
QWidget* Tcuefileform::buildEffects() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    eqGroup_ = named(new QGroupBox(QStringLiteral("Equalizer")), "eqGroup");
    auto* g = new QGridLayout(eqGroup_);
    const char* names[] = {"Slider1", "Slider2", "Slider3", "Slider4", "Slider5"};
    const char* bands[] = {"80", "250", "1000", "4000", "8000"};
    // Each slider's value above it (dB), its band (Hz) below.
    for (int i = 0; i < 5; ++i) {
        // With a step of 3 the keys go through -15, -12 and so on to 15, and flat (0) is one of
        // the stops.
        QSlider* band = eq_[size_t(i)] = slider(names[i], Qt::Vertical, -15, 15, 3);
        band->setTickInterval(3);
        band->setMinimumHeight(80);
        auto* value = new QLabel(QStringLiteral("0"));
        value->setObjectName("eqValue" + QString::number(i + 1));
        const QString hz = QLatin1String(bands[i]);
        // The lambda keeps its own copies of the pointers and the band text, because the loop
        // variables are gone when it runs. With the label as context, the connection ends when
        // either the slider or the label is destroyed.
        connect(band, &QSlider::valueChanged, value, [value, band, hz](int gain) {
            value->setText(QString::number(gain));
            band->setToolTip(hz + " Hz: " + QString::number(gain) + " dB");
        });
        // A new slider already stands at 0, and setting 0 again sends no valueChanged. The first
        // tooltip and the label's "0" therefore have to be written by hand.
        band->setToolTip(hz + " Hz: 0 dB");
        g->addWidget(value, 0, i, Qt::AlignHCenter);
        g->addWidget(band, 1, i, Qt::AlignHCenter);
        g->addWidget(new QLabel(hz), 2, i, Qt::AlignHCenter);
    }
    v->addWidget(eqGroup_);

    // The mix is shown + 20 (0..20), the time in ms.
    reverbGroup_ = named(new QGroupBox(QStringLiteral("Reverb")), "reverbGroup");
    auto* r = new QGridLayout(reverbGroup_);
    reverbMix_ = slider("Reverb1", Qt::Horizontal, -20, 0, 2);
    reverbTime_ = slider("Reverb2", Qt::Horizontal, 0, 3000, 300);
    auto* mixValue = named(new QLabel(QStringLiteral("0")), "reverbMixValue");
    auto* timeValue = named(new QLabel(QStringLiteral("0 ms")), "reverbTimeValue");
    // Room for the widest text is reserved from the start, so the sliders do not change width
    // while the numbers grow and shrink.
    for (QLabel* value : {mixValue, timeValue})
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("3000 ms")));
    // Only the display is shifted, the slider keeps its negative value: -20 shows as 0, -8 as 12
    // and 0 as 20. Code that reads the slider must not expect the number on the label.
    connect(reverbMix_, &QSlider::valueChanged, mixValue,
            [mixValue](int mix) { mixValue->setText(QString::number(mix + 20)); });
    connect(reverbTime_, &QSlider::valueChanged, timeValue,
            [timeValue](int ms) { timeValue->setText(QString::number(ms) + " ms"); });
    r->addWidget(new QLabel(QStringLiteral("Mix")), 0, 0);
    r->addWidget(reverbMix_, 0, 1);
    r->addWidget(mixValue, 0, 2);
    r->addWidget(new QLabel(QStringLiteral("Time")), 1, 0);
    r->addWidget(reverbTime_, 1, 1);
    r->addWidget(timeValue, 1, 2);
    v->addWidget(reverbGroup_);

    // Shown in the Reverb's place for video cues.
    positionGroup_ = named(new QGroupBox(QStringLiteral("Position / Size")), "positionGroup");
    auto* p = new QGridLayout(positionGroup_);
    const char* posNames[] = {"xvpos", "Yvpos", "Xvsize", "Yvsize"};
    const char* posCaptions[] = {"X%: ", "Y%: ", "Width%:", "Height%:"};
    for (int i = 0; i < 4; ++i) {
        // Three digits and no sign: negative positions cannot be typed, and values up to 999 fit.
        position_[size_t(i)] = numberBox(posNames[i], 3);
        // Two caption and box pairs go on each row. For i = 3 the caption lands in row 1, column 2
        // and its box in column 3.
        p->addWidget(new QLabel(QLatin1String(posCaptions[i])), i / 2, (i % 2) * 2);
        p->addWidget(position_[size_t(i)], i / 2, (i % 2) * 2 + 1);
    }
    v->addWidget(positionGroup_);
    positionGroup_->hide();
    return box;
}

// The stereo and mono panels each have their own speaker boxes and card list, and lie one below
// the other in the layout. Only the stereo panel is visible at first, in keeping with the
// unchecked switch labelled "Stereo".
QWidget* Tcuefileform::buildOutput() {
    outputGroup_ = named(new QGroupBox(QStringLiteral("Output")), "outputGroup");
    auto* v = new QVBoxLayout(outputGroup_);
    monoSwitch_ = named(new QPushButton(QStringLiteral("Stereo")), "MonoSwitch");
    monoSwitch_->setCheckable(true);
    v->addWidget(monoSwitch_);

    stereoPanel_ = new QWidget;
    auto* s = new QGridLayout(stereoPanel_);
    s->setContentsMargins(0, 0, 0, 0);
    const char* stereoNames[] = {"AllSpkr", "Fspkr", "Rspkr", "Cspkr", "Sspkr"};
    const char* stereoCaptions[] = {"All / Normal", "Front", "Center", "Rear", "7.1 Rear"};
    for (int i = 0; i < 5; ++i) {
        stereoBoxes_[size_t(i)] =
            named(new QCheckBox(QLatin1String(stereoCaptions[i])), stereoNames[i]);
        // The first box has row 0 to itself and the rest go in pairs below: i = 1 and 2 in row 1,
        // i = 3 and 4 in row 2. That leaves row 3 for the card list.
        s->addWidget(stereoBoxes_[size_t(i)], i == 0 ? 0 : 1 + (i - 1) / 2,
                     i == 0 ? 0 : (i - 1) % 2);
    }
    cardPick_ = named(new QComboBox, "cardpick");
    s->addWidget(cardPick_, 3, 0, 1, 2);
    v->addWidget(stereoPanel_);

    monoPanel_ = new QWidget;
    auto* m = new QGridLayout(monoPanel_);
    m->setContentsMargins(0, 0, 0, 0);
    const char* monoCaptions[] = {"Left Front", "Right Front", "Left Rear",  "Right Rear",
                                  "Center",     "Sub Woofer",  "7.1 L-Rear", "7.1 R-Rear"};
    // Array indexes start at 0 but object names at 1: i = 5 is "Mono6", the sub woofer, in row 2,
    // column 1. The eight boxes fill rows 0 to 3, with the card list under them.
    for (int i = 0; i < 8; ++i) {
        monoBoxes_[size_t(i)] = new QCheckBox(QLatin1String(monoCaptions[i]));
        monoBoxes_[size_t(i)]->setObjectName("Mono" + QString::number(i + 1));
        m->addWidget(monoBoxes_[size_t(i)], i / 2, i % 2);
    }
    monoCardPick_ = named(new QComboBox, "Monocardpick");
    m->addWidget(monoCardPick_, 4, 0, 1, 2);
    v->addWidget(monoPanel_);
    monoPanel_->hide();
    v->addStretch(1);
    // Comes after both card lists have been made; earlier in this method their pointers would not
    // be set yet.
    setDevices({QStringLiteral("Default")});
    return outputGroup_;
}

// Power and network groups share one place, with the network group hidden at first. The colours
// stay below whichever of them is visible.
QWidget* Tcuefileform::buildOptions() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    powerGroup_ = named(new QGroupBox(QStringLiteral("Power Options")), "powerGroup");
    auto* p = new QGridLayout(powerGroup_);
    powerDevice_ = named(new QLineEdit, "PwrDevice");
    // Two characters at most, but no validator, so letters are accepted as well as digits.
    powerDevice_->setMaxLength(2);
    powerDevice_->setMaximumWidth(50);
    p->addWidget(new QLabel(QStringLiteral("Device")), 0, 0);
    p->addWidget(powerDevice_, 0, 1);
    const char* powerNames[] = {"Ponstart", "PoffStart", "PonStop", "PoffStop"};
    const char* powerCaptions[] = {"ON at Start", "OFF at Start", "ON at Stop", "OFF at Stop"};
    for (int i = 0; i < 4; ++i) {
        powerBoxes_[size_t(i)] =
            named(new QCheckBox(QLatin1String(powerCaptions[i])), powerNames[i]);
        // Row 0 holds the device, so the boxes start at row 1: i = 3 goes to row 2, column 1.
        p->addWidget(powerBoxes_[size_t(i)], 1 + i / 2, i % 2);
    }
    v->addWidget(powerGroup_);

    // Shown in the Power Options' place for Network Video cues.
    networkGroup_ = named(new QGroupBox(QStringLiteral("Network Video")), "networkGroup");
    auto* n = new QGridLayout(networkGroup_);
    for (int i = 0; i < 4; ++i) {
        netPorts_[size_t(i)] = new QCheckBox("Port #" + QString::number(i + 1));
        netPorts_[size_t(i)]->setObjectName("vport" + QString::number(i + 1));
        auto* light = new QLabel;
        light->setObjectName("netLamp" + QString::number(i + 1));
        light->setFixedSize(12, 12);
        // A radius of 6 is half the fixed size of 12, which makes the lamp round. Changing one
        // means changing the other.
        light->setStyleSheet(QStringLiteral("background-color: gray; border-radius: 6px;"));
        netLamps_[size_t(i)] = light;
        n->addWidget(light, i / 2, (i % 2) * 2);
        n->addWidget(netPorts_[size_t(i)], i / 2, (i % 2) * 2 + 1);
    }
    v->addWidget(networkGroup_);
    networkGroup_->hide();

    auto* colours = named(new QGroupBox(QStringLiteral("Colors")), "colourGroup");
    auto* c = new QGridLayout(colours);
    btnTextColour_ = named(new QPushButton(QStringLiteral("Text Color")), "btnTextColor");
    btnBackColour_ = named(new QPushButton(QStringLiteral("Background Color")), "btnBkgColor");
    textColour_ = colourList("CueColor");
    backColour_ = colourList("BkgColor");
    // Button and list lie in the same grid cell, and likewise for the background colour. Only one
    // of the two should be visible at a time, or they cover each other; at first it is the button.
    c->addWidget(btnTextColour_, 0, 0);
    c->addWidget(textColour_, 0, 0);
    c->addWidget(btnBackColour_, 0, 1);
    c->addWidget(backColour_, 0, 1);
    textColour_->hide();
    backColour_->hide();
    v->addWidget(colours);
    v->addStretch(1);
    return box;
}

// The ampersand marks the Alt key letter, and each letter may be used only once: T, S, A, D and E.
// Save uses A because Stop already has S. "Same" and "Delete" have no letter.
QWidget* Tcuefileform::buildButtons() {
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    btnTest_ = named(new QPushButton(QStringLiteral("&Test")), "btnTest");
    btnStop_ = named(new QPushButton(QStringLiteral("&Stop")), "btnStop");
    btnSame_ = named(new QPushButton(QStringLiteral("Same")), "btnSame");
    btnDelete_ = named(new QPushButton(QStringLiteral("Delete")), "btnEditorDelete");
    btnSave_ = named(new QPushButton(QStringLiteral("S&ave")), "btnSave");
    btnSave_->setToolTip(QStringLiteral("Save and Exit"));
    btnSaveAdd_ = named(new QPushButton(QStringLiteral("Save/A&dd")), "btnSaveAdd");
    btnSaveAdd_->setToolTip(QStringLiteral("Save and Add"));
    btnExit_ = named(new QPushButton(QStringLiteral("&Exit")), "btnExit");
    for (QPushButton* b : {btnTest_, btnStop_, btnSame_, btnDelete_})
        h->addWidget(b);
    // The stretch keeps the test, stop, same and delete buttons at the left and pushes the saving
    // and exit buttons to the right.
    h->addStretch(1);
    for (QPushButton* b : {btnSave_, btnSaveAdd_, btnExit_})
        h->addWidget(b);
    return box;
}
