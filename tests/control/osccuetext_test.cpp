// SPDX-License-Identifier: GPL-3.0-or-later
// The typed text of OSC cues: which texts take the form, what they send, what
// is wrong with those that cannot be sent, and the datagram.
#include "tavrel/control/osccuetext.h"

#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>
#include <lo/lo_lowlevel.h>

namespace {

// Only the messages are shown and the error is dropped, so a text that was refused gives an empty
// list here.
QStringList described(const QString& text) {
    QStringList out;
    for (const OscOutMessage& m : OscCueText::parse(text).messages)
        out << OscCueText::describe(m);
    return out;
}

} // namespace

TEST(OscCueText, OnlyATypeTagAfterTheFirstWordMakesTheTypedForm) {
    // The tag must open the second word and stand unquoted. A comma at the end of the address, a
    // quoted ",f" or a tag in third place leaves the text in the plain form.
    for (const char* plain : {"/mixer/scene 4", "/mixer", "", "/a/b 0.75", "/a/b \",f\" 1",
                              "/a/b  x ,f 1", "/mixer/scene, 4"})
        EXPECT_FALSE(OscCueText::isTyped(plain)) << plain;
    // Taking the typed form does not mean the text is valid: "/a ,x" counts as typed, and an
    // unknown type letter is left for parse to report.
    for (const char* typed : {"/ch/01/mix/fader ,f 0.75", "/go ,", "  /a\t,i 1", "/a ,x"})
        EXPECT_TRUE(OscCueText::isTyped(typed)) << typed;
}

TEST(OscCueText, EachTypeAndSeveralMessages) {
    const struct {
        const char* text;
        QStringList sent;
    } cases[] = {
        {"/ch/01/mix/fader ,f 0.75", {"/ch/01/mix/fader f 0.750000"}},
        {"/a ,ihfd -3 9000000000 1e-1 -2.5", {"/a ihfd -3 9000000000 0.100000 -2.500000"}},
        {"/ch/01/config/name ,s \"Lead \\\"vox\\\"; 1\"",
         {"/ch/01/config/name s \"Lead \"vox\"; 1\""}},
        {"/a ,sTFNI word", {"/a sTFNI \"word\""}},
        {"/go ,", {"/go "}},
        {"/Scene/Recall ,s Ünïcode", {"/Scene/Recall s \"Ünïcode\""}},
        {"/a ,i 1; /b ,f 2;/c ,s x;", {"/a i 1", "/b f 2.000000", "/c s \"x\""}},
        {"/ch/*/mix/on ,i 0", {"/ch/*/mix/on i 0"}}, // a pattern for the peer to match
    };
    for (const auto& c : cases) {
        const auto p = OscCueText::parse(c.text);
        EXPECT_TRUE(p.ok()) << c.text << ": " << p.error.toStdString();
        EXPECT_EQ(described(c.text), c.sent) << c.text;
    }
}

TEST(OscCueText, WhatIsWrongIsSaid) {
    // The error column is a piece of the message, not the whole. The range rows sit just beyond
    // their types: 3000000000 is above the 2147483647 of a 32-bit integer, and 1e39 is above the
    // largest float, about 3.4e38.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"/a ,f x", "Message 1: \"x\" is not a number (type f)."},
        {"/a ,i 1.5", "\"1.5\" is not a whole number (type i)"},
        {"/a ,i 3000000000", "not a whole number"},
        {"/a ,f 1e39", "not a number"},
        {"/a ,f nan", "not a number"},
        {"/a ,f \"1\"", "not a number"},
        {"/a ,ff 1", "asks for more arguments"},
        {"/a ,f 1 2", "\"2\" is more than the type tag \",f\" asks for"},
        {"/a ,q 1", "\"q\" is not a type"},
        {"/a ,s \"open", "no closing \""},
        {"/a ,i 1; /b 2", "Message 2: a type tag"},
        {"/a ,i 1;; /b ,i 2", "Message 2: it is empty."},
        {"a ,i 1", "must begin with \"/\""},
        {"/a#b ,i 1", "holds the character \"#\""},
        {"/a//b ,i 1", "empty part"},
        {"/a/ ,i 1", "empty part"},
        {"\"/a\" ,i 1", "not be quoted"},
    };
    for (const auto& c : cases) {
        const auto p = OscCueText::parse(c.text);
        EXPECT_FALSE(p.ok()) << c.text;
        // It is all or nothing: in "/a ,i 1; /b 2" the first message is sound, yet it is not
        // handed out, so a cue cannot be sent by halves.
        EXPECT_TRUE(p.messages.empty()) << c.text;
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.error)))
            << c.text << ": " << p.error.toStdString();
    }
    QString many;
    // The "<=" makes one message more than allowed. Each is valid by itself and a closing
    // semicolon is permitted, so the number is what gets the text refused.
    for (int i = 0; i <= OscCueText::MaxMessages; ++i)
        many += "/a ,;";
    EXPECT_FALSE(OscCueText::parse(many).ok());
}

// One message goes out bare (desks that take no bundles), several as one
// bundle carried out at once.
TEST(OscCueText, OneMessageBareSeveralInOneImmediateBundle) {
    QByteArray one = OscCueText::packet(OscCueText::parse("/ch/01/mix/fader ,f 0.75").messages);
    EXPECT_TRUE(one.startsWith("/ch/01/mix/fader"));
    int result = 0;
    lo_message m = lo_message_deserialise(one.data(), size_t(one.size()), &result);
    ASSERT_TRUE(m);
    EXPECT_STREQ(lo_message_get_types(m), "f");
    float f = 0;
    // The argument lies in memory owned by the message, already in the machine's byte order, so it
    // is copied out before the message is freed.
    std::memcpy(&f, lo_message_get_argv(m)[0], sizeof f);
    EXPECT_FLOAT_EQ(f, 0.75f);
    lo_message_free(m);

    QByteArray two = OscCueText::packet(OscCueText::parse("/a ,i 1; /b ,T").messages);
    ASSERT_TRUE(two.startsWith(QByteArray("#bundle", 8)));
    EXPECT_EQ(two.mid(8, 8), QByteArray("\0\0\0\0\0\0\0\x01", 8)); // "immediately"
    // Address and type tag are each filled up with zeros to a multiple of four, then the integer
    // follows high byte first: 4 + 4 + 4 bytes. The T message below ends after its tag, since the
    // type itself is the value.
    EXPECT_TRUE(two.contains(QByteArray("/a\0\0,i\0\0\0\0\0\x01", 12)));
    EXPECT_TRUE(two.contains(QByteArray("/b\0\0,T\0\0", 8)));
}
