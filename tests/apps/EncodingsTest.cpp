// Encodings by name, our own and the platform's (iconv, or Windows' code pages under Wine), fed a piece
// at a time as a long input comes; the text layer over them; and the encoded output of an export.
#include <gtest/gtest.h>

#include <sstream>

#include "encoding/EncodedOutput.h"
#include "encoding/Encodings.h"
#include "encoding/TextInput.h"

namespace {

using namespace convhost::cli;

struct EncodingCase {
    const char* name;
    std::string bytes;
    const char* text;
};

// Our own encodings and a few every platform has, the bytes of one text in each.
const EncodingCase CASES[] = {
    {"windows-1252", "Caf\xE9 \x80 \x93q\x94", "Café € “q”"},
    {"ISO-8859-1", "Caf\xE9 \xFF", "Café ÿ"},
    {"utf-16le", std::string("A\0\xE9\0=\xD8\0\xDE", 8), "Aé😀"},
    {"UTF-16BE", std::string("\0A\0\xE9\xD8=\xDE\0", 8), "Aé😀"},
    {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"iso-8859-2", "\xA3\xF3\x64\xBC", "Łódź"},
    {"shift_jis", "\x93\xFA\x96\x7B abc", "日本 abc"},
};

// Decoded and encoded whole, and a byte at a time, where a character's bytes come in two pieces.
TEST(EncodingsTest, DecodeAndEncodeWholeOrInPieces) {
    for (const EncodingCase& c : CASES) {
        auto decoder = encoding::decoderFor(c.name);
        ASSERT_NE(decoder, nullptr) << c.name;
        std::string text;
        EXPECT_TRUE(decoder->decode(c.bytes, true, text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;

        auto piecewise = encoding::decoderFor(c.name);
        std::string pieces;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            ASSERT_TRUE(piecewise->decode(c.bytes.substr(i, 1), i + 1 == c.bytes.size(), pieces)) << c.name;
        EXPECT_EQ(pieces, c.text) << c.name;

        auto encoder = encoding::encoderFor(c.name);
        ASSERT_NE(encoder, nullptr) << c.name;
        std::string bytes, unmapped;
        const std::string utf8 = c.text;
        for (std::size_t i = 0; i < utf8.size(); ++i)
            ASSERT_TRUE(encoder->encode(utf8.substr(i, 1), i + 1 == utf8.size(), bytes, unmapped)) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(EncodingsTest, RefusesWhatAnEncodingHasNoCharacterFor) {
    std::string out, unmapped;
    EXPECT_FALSE(encoding::encoderFor("windows-1252")->encode("ok 東京", true, out, unmapped));
    EXPECT_EQ(out, "ok ");
    EXPECT_EQ(unmapped, "東");
    EXPECT_FALSE(encoding::encoderFor("windows-1251")->encode("Ж and é", true, out, unmapped));
    EXPECT_EQ(unmapped, "é");
    out.clear();
    EXPECT_FALSE(encoding::decoderFor("utf-16le")->decode(std::string("A\0\x00\xDC", 4), true, out));
    EXPECT_EQ(out, "A");
    EXPECT_FALSE(encoding::decoderFor("utf-16le")->decode(std::string("A\0B", 3), true, out)); // half a unit
    EXPECT_EQ(encoding::decoderFor("no-such-encoding"), nullptr);
    EXPECT_EQ(encoding::encoderFor("no-such-encoding"), nullptr);
}

std::vector<std::string> linesOf(const std::string& bytes, const Decoding& decoding, Problems& problems) {
    std::istringstream in(bytes);
    TextInput input(in, decoding, problems);
    std::vector<std::string> lines;
    for (std::string line; input.next(line);)
        lines.push_back(line);
    return lines;
}

// Lines far longer than a piece of reading, with characters split between pieces, come whole; the
// line ends stay as the input has them.
TEST(TextInputTest, HandsOutWholeLinesOfALongInput) {
    const std::string longLine = std::string(70000, 'x') + "€" + std::string(70000, 'y') + "\r\n";
    const std::string text = longLine + "second\nlast";
    std::string utf16 = "\xFF\xFE";
    std::string unmapped;
    ASSERT_TRUE(encoding::encoderFor("utf-16le")->encode(text, true, utf16, unmapped));
    for (const std::string& bytes : {"\xEF\xBB\xBF" + text, text, utf16}) {
        Problems problems;
        const auto lines = linesOf(bytes, {}, problems);
        EXPECT_TRUE(problems.empty());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], longLine);
        EXPECT_EQ(lines[1], "second\n");
        EXPECT_EQ(lines[2], "last");
    }
}

TEST(TextInputTest, ReadsLinesThatAreNotUtf8AsWindows1252WhenAsked) {
    Problems problems;
    Decoding decoding;
    decoding.notUtf8 = NotUtf8::ReadAsWindows;
    const auto lines = linesOf("caf\xC3\xA9\nCaf\xE9\n\x93q\x94\n", decoding, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"café\n", "Café\n", "“q”\n"}));
    ASSERT_EQ(problems.warnings().size(), 1u);
    EXPECT_EQ(problems.warnings()[0].line, 2u);
    EXPECT_NE(problems.warnings()[0].what.find("Windows-1252"), std::string::npos);
}

// A named encoding outranks what the text looks like; its own mark is no part of the text.
TEST(TextInputTest, ANamedEncodingIsReadAsNamed) {
    Problems problems;
    Decoding decoding;
    decoding.encoding = "windows-1252";
    EXPECT_EQ(linesOf("\xEF\xBB\xBFok\n", decoding, problems), std::vector<std::string>{"ï»¿ok\n"});
    decoding.encoding = "utf-16le";
    EXPECT_EQ(linesOf(std::string("\xFF\xFEo\0k\0", 6), decoding, problems), std::vector<std::string>{"ok"});
    EXPECT_TRUE(problems.empty());
}

std::string exported(const Encoding& encoding, const std::string& text) {
    std::ostringstream target;
    EncodedOutput output(target, encoding);
    output.stream() << text;
    output.finish();
    return target.str();
}

TEST(EncodedOutputTest, WritesTheEncodingWithItsMark) {
    EXPECT_EQ(exported({std::nullopt, true}, "é"), "\xEF\xBB\xBF\xC3\xA9");
    EXPECT_EQ(exported({"utf-16le", true}, "é\r\n"), std::string("\xFF\xFE\xE9\0\r\0\n\0", 8));
    EXPECT_EQ(exported({"windows-1252", false}, "€ "), "\x80 ");
    const std::string big(200000, 'a');
    EXPECT_EQ(exported({"iso-8859-1", false}, big + "é"), big + "\xE9");
    try {
        exported({"windows-1252", false}, big + "Tokyo 東京");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "\"東\" has no character in windows-1252; name an encoding that holds it, "
                               "such as --encoding utf-8");
    }
}

} // namespace
