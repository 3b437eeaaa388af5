#include "tavrel/web/webstate.h"

#include <QJsonArray>
#include <cmath>

namespace {

QJsonArray cueJson(const WebCue& c) {
    return {c.number,          c.description,          c.type, c.role, webColour(c.background),
            webColour(c.text), webColour(c.typeColour)};
}

QJsonObject playingJson(const PlayingLine& l, int row) {
    return {{"row", row},
            {"number", l.number},
            {"description", l.description},
            {"elapsed", l.elapsed},
            {"remaining", l.remaining},
            {"state", l.state},
            {"progress", l.progress < 0 ? -1 : std::round(l.progress * 1000) / 1000}};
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
    const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
    return QString::asprintf("#%02x%02x%02x", r, g, b);
}

QJsonObject WebState::toJson() const {
    QJsonArray list;
    for (const WebCue& c : cues)
        list.append(cueJson(c));
    QJsonArray lines;
    for (size_t i = 0; i < playing.size(); ++i)
        lines.append(playingJson(playing[i], i < playingRows.size() ? playingRows[i] : -1));
    return {{"show", show}, {"cues", list},     {"selected", selected},
            {"next", next}, {"playing", lines}, {"confirmGo", confirmGo}};
}

QJsonObject webStateDiff(const QJsonObject& before, const QJsonObject& now) {
    QJsonObject diff;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QJsonValue old = before.value(it.key());
        if (old == it.value()) continue;
        if (it.key() == QLatin1String("cues") && old.isArray() &&
            old.toArray().size() == it.value().toArray().size()) {
            const QJsonArray a = old.toArray(), b = it.value().toArray();
            QJsonObject rows;
            for (qsizetype i = 0; i < b.size(); ++i)
                if (a[i] != b[i]) rows.insert(QString::number(i), b[i]);
            diff.insert(QStringLiteral("cueRows"), rows);
            continue;
        }
        diff.insert(it.key(), it.value());
    }
    return diff;
}
