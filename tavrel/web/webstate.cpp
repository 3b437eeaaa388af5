// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/web/webstate.h"

#include <cmath>

namespace {

// A small JSON writer for the state's fixed shape.
class JsonText {
public:
    // The outer object is open from the start; webStateJson() adds the closing brace.
    QByteArray text = "{";

    void key(const char* name) {
        // A comma goes before a key unless it is the first in its object, so callers of key() add
        // none themselves. Array items and the row numbers of cueRows do not pass through here and
        // need comma().
        if (text.size() > 1 && !text.endsWith('{') && !text.endsWith('[')) text += ',';
        text += '"';
        text += name;
        text += "\":";
    }
    // UTF-8 with the quote, the backslash and control characters escaped.
    void string(const QString& s) {
        text += '"';
        for (const char c : s.toUtf8()) {
            if (c == '"' || c == '\\') text += '\\';
            if (uchar(c) < 0x20)
                text += "\\u00" + QByteArray::number(uchar(c) >> 4) + "0123456789abcdef"[c & 0xF];
            else
                text += c;
        }
        text += '"';
    }
    void number(int n) { text += QByteArray::number(n); }
    void comma() { text += ','; }
};

void cueJson(JsonText& j, const WebCue& c) {
    j.text += '[';
    // The cue is written as an array without keys, so the position alone tells the reader which
    // text is which. A change of order here changes the format.
    const QString texts[] = {
        c.number,          c.description,          c.type, c.role, webColour(c.background),
        webColour(c.text), webColour(c.typeColour)};
    for (size_t i = 0; i < std::size(texts); ++i) {
        if (i) j.comma();
        j.string(texts[i]);
    }
    j.text += ']';
}

void cuesJson(JsonText& j, const std::vector<WebCue>& cues) {
    j.text += '[';
    for (size_t i = 0; i < cues.size(); ++i) {
        if (i) j.comma();
        cueJson(j, cues[i]);
    }
    j.text += ']';
}

void playingJson(JsonText& j, const WebState& s) {
    j.text += '[';
    for (size_t i = 0; i < s.playing.size(); ++i) {
        const PlayingLine& l = s.playing[i];
        if (i) j.comma();
        j.text += '{';
        j.key("row");
        // playingRows runs parallel to playing; a line beyond its end gets row -1.
        j.number(i < s.playingRows.size() ? s.playingRows[i] : -1);
        const std::pair<const char*, const QString*> texts[] = {{"number", &l.number},
                                                                {"description", &l.description},
                                                                {"elapsed", &l.elapsed},
                                                                {"remaining", &l.remaining},
                                                                {"state", &l.state}};
        for (const auto& [name, value] : texts) {
            j.key(name);
            j.string(*value);
        }
        j.key("progress");
        // Any negative progress is sent as -1, others with three decimals: 0.5 gives 0.500.
        j.text += l.progress < 0 ? QByteArray("-1") : QByteArray::number(l.progress, 'f', 3);
        j.text += '}';
    }
    j.text += ']';
}

} // namespace

QString webRoleOf(int typeCode) {
    switch (typeCode) {
    case 0:
        return QStringLiteral("Normal");
    case 1:
        return QStringLiteral("Background");
    case 2:
        return QStringLiteral("Independent");
    default:
        return {};
    }
}

QString webColour(TColor c) {
    // Red is in the lowest byte: 0xFF8000 gives r 0x00, g 0x80 and b 0xFF, so "#0080ff".
    const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
    return QString::asprintf("#%02x%02x%02x", r, g, b);
}

// Without `before` every key is written; with it only the keys whose values differ. No difference
// gives exactly "{}", which WebRemoteServer::update() compares against to send nothing.
QByteArray webStateJson(const WebState& now, const WebState* before) {
    JsonText j;
    if (!before || before->show != now.show) {
        j.key("show");
        j.string(now.show);
    }
    // Rows are compared by index, so a changed count sends the whole list. With equal counts only
    // the rows that differ go out: a change in row 3 alone gives "cueRows":{"3":[...]}.
    if (!before || before->cues.size() != now.cues.size()) {
        j.key("cues");
        cuesJson(j, now.cues);
    } else if (before->cues != now.cues) {
        j.key("cueRows");
        j.text += '{';
        bool first = true;
        for (size_t i = 0; i < now.cues.size(); ++i) {
            if (before->cues[i] == now.cues[i]) continue;
            if (!first) j.comma();
            first = false;
            j.text += '"' + QByteArray::number(qulonglong(i)) + "\":";
            cueJson(j, now.cues[i]);
        }
        j.text += '}';
    }
    if (!before || before->selected != now.selected) {
        j.key("selected");
        j.number(now.selected);
    }
    if (!before || before->next != now.next) {
        j.key("next");
        j.number(now.next);
    }
    // Sent whole when anything in it changes, the elapsed text included; rows and lines go
    // together because playingJson() pairs them by index.
    if (!before || before->playing != now.playing || before->playingRows != now.playingRows) {
        j.key("playing");
        playingJson(j, now);
    }
    if (!before || before->confirmGo != now.confirmGo) {
        j.key("confirmGo");
        j.text += now.confirmGo ? "true" : "false";
    }
    j.text += '}';
    return j.text;
}
