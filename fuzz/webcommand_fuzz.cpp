// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a message from a web remote page, as a Cookie header, and as
// the text of a cue the page shows: a message is a valid command or refused
// with a reason; a cookie gives a token without separators; the state's JSON
// always reads back with the text unchanged.
#include "tavrel/web/webcommand.h"
#include "tavrel/web/websessions.h"
#include "tavrel/web/webstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const WebCommandParse p = parseWebCommand(bytes);
    if (p.ok == !p.error.isEmpty()) std::abort();
    if (p.ok && p.command.name().isEmpty()) std::abort();
    if (p.ok && p.command.kind == WebCommand::Kind::Select && p.command.row < 0) std::abort();

    const QByteArray token = WebSessions::tokenFromCookie(bytes);
    if (token.contains(';')) std::abort();

    WebState s;
    s.cues.push_back({});
    s.cues[0].description = QString::fromUtf8(bytes);
    const QJsonDocument d = QJsonDocument::fromJson(webStateJson(s));
    if (!d.isObject()) std::abort();
    const QString back = d.object()["cues"].toArray()[0].toArray()[1].toString();
    // Invalid UTF-8 was replaced when the text was made; what it became goes
    // through unchanged.
    if (back != s.cues[0].description) std::abort();
    return 0;
}
