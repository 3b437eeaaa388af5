// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/web/webcommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>
#include <utility>

namespace {

using Kind = WebCommand::Kind;
// Read both ways: name() looks up the word for a kind, parseWebCommand() the kind for a word. The
// size is fixed at 9, so a new kind needs a larger size as well as its row.
constexpr std::array<std::pair<Kind, const char*>, 9> Names{{{Kind::Go, "go"},
                                                             {Kind::Stop, "stop"},
                                                             {Kind::StopAll, "stopAll"},
                                                             {Kind::Pause, "pause"},
                                                             {Kind::Resume, "resume"},
                                                             {Kind::FadeAll, "fadeAll"},
                                                             {Kind::Previous, "previous"},
                                                             {Kind::Next, "next"},
                                                             {Kind::Select, "select"}}};

WebCommandParse refused(const QString& why) {
    WebCommandParse p;
    p.error = why;
    return p;
}

} // namespace

QString WebCommand::name() const {
    for (const auto& [k, n] : Names)
        if (k == kind) return QLatin1String(n);
    return {};
}

// A refusal starts from a fresh WebCommandParse, so it carries id 0 even when the text had an id.
WebCommandParse parseWebCommand(const QByteArray& text) {
    if (text.size() > MaxWebCommandBytes) return refused(QStringLiteral("message too long"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Broken JSON gives a null document, so this one test covers it as well as arrays.
    if (!doc.isObject()) return refused(QStringLiteral("not a command"));
    const QJsonObject o = doc.object();
    // A missing or non-text cmd becomes an empty string, which matches no name.
    const QString cmd = o.value("cmd").toString();
    WebCommandParse p;
    bool known = false;
    for (const auto& [k, n] : Names)
        if (cmd == QLatin1String(n)) {
            p.command.kind = k;
            known = true;
        }
    if (!known) return refused(QStringLiteral("unknown command"));
    const QJsonValue id = o.value("id");
    if (id.isDouble()) p.command.id = qint64(id.toDouble());
    const QJsonValue row = o.value("row");
    if (!row.isUndefined()) {
        const double r = row.toDouble(-1);
        // Tested as a double, before the cast to int: 3 and 1000000 pass; 2.5, -1, 1000001 and "3"
        // as a text are refused.
        if (!row.isDouble() || r < 0 || r > 1e6 || r != std::floor(r))
            return refused(QStringLiteral("bad row"));
        p.command.row = int(r);
    }
    // The row is still -1 when the message had none.
    if (p.command.kind == Kind::Select && p.command.row < 0)
        return refused(QStringLiteral("no row to select"));
    p.ok = true;
    return p;
}
