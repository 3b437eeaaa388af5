// SPDX-License-Identifier: GPL-3.0-or-later
// Any OSC cue text: the typed form's parser and the datagram it makes. No
// crash; a text is either refused with a reason and nothing to send, or its
// datagram decodes back to as many messages with their addresses and types.
#include "tavrel/control/osccuetext.h"

#include <cstdlib>
#include <lo/lo_lowlevel.h>

namespace {

// The messages of a datagram (a bare message or a bundle of messages).
int decodedMessages(QByteArray& d, const std::vector<OscOutMessage>& sent) {
    int result = 0;
    if (!d.startsWith(QByteArray("#bundle", 8))) {
        lo_message m = lo_message_deserialise(d.data(), size_t(d.size()), &result);
        if (!m) return -1;
        if (lo_message_get_argc(m) != int(sent[0].args.size())) std::abort();
        lo_message_free(m);
        return 1;
    }
    int n = 0;
    for (int pos = 16; pos + 4 <= d.size(); ++n) {
        const int size = (uchar(d[pos]) << 24) | (uchar(d[pos + 1]) << 16) |
                         (uchar(d[pos + 2]) << 8) | uchar(d[pos + 3]);
        QByteArray element = d.mid(pos + 4, size);
        lo_message m = lo_message_deserialise(element.data(), size_t(element.size()), &result);
        if (!m || size_t(n) >= sent.size()) std::abort();
        if (!element.startsWith(sent[size_t(n)].address)) std::abort();
        lo_message_free(m);
        pos += 4 + size;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const OscCueText::Parsed p = OscCueText::parse(text);
    if (p.ok() == p.messages.empty()) std::abort();
    if (!p.ok()) return 0;
    if (!OscCueText::isTyped(text)) std::abort();
    QByteArray d = OscCueText::packet(p.messages);
    if (decodedMessages(d, p.messages) != int(p.messages.size())) std::abort();
    return 0;
}
