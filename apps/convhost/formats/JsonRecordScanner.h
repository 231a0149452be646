// The shape a JSON record has, read without the library's parser, which costs several times more: one
// object whose values are strings, whole numbers, true, false, null or arrays of strings, with no key
// given twice. It takes only text the library takes and gives the values the library gives; anything
// else (a fault, nesting, a fraction or an exponent, a key twice, a byte order mark) it declines, so that
// the library reads it and every error and its position stay the library's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace convhost::cli {

class JsonRecordScanner {
public:
    enum class Kind { Null, Boolean, Unsigned, Negative, String, Strings };

    // Where a string's value is: in the text scanned, or (when it had escapes) in the scanner's own.
    struct Span {
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
        bool decoded = false;
    };

    struct Member {
        Span key;
        std::string_view name;    // the key's text, once the scan is done
        std::uint32_t prefix = 0; // its first bytes, which sort most keys
        Kind kind = Kind::Null;
        bool flag = false;           // a Boolean's
        std::uint64_t magnitude = 0; // an Unsigned's value, a Negative's without its sign
        Span text;                   // a String's
        std::uint32_t firstItem = 0; // a Strings' items, in items()
        std::uint32_t itemCount = 0;
    };

    // Reads text as one record of that shape; false when it is anything else. The members found refer to
    // the text, which must outlast them.
    bool scan(std::string_view text);

    // The members of the record scanned, in the order of their keys (the order the library's object
    // keeps).
    const std::vector<Member>& members() const { return members_; }
    std::string_view view(const Span& span) const {
        return (span.decoded ? std::string_view(decoded_) : text_).substr(span.begin, span.size);
    }
    std::string_view key(const Member& member) const { return member.name; }
    // A Strings' item (index from 0 up to its itemCount).
    std::string_view item(const Member& member, std::uint32_t index) const {
        return view(items_[member.firstItem + index]);
    }
    // The member's value as the library holds it.
    nlohmann::json value(const Member& member) const;

private:
    void skipBlanks();
    bool readValue(Member& member);
    bool readNumber(Member& member);
    bool readLiteral(std::string_view word);
    bool readString(Span& span);
    bool plainRun();
    bool utf8();
    bool escape();
    bool hex4(std::uint32_t& code);
    std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - text_.data()); }

    std::string_view text_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::vector<Member> members_;
    std::vector<Span> items_;
    std::string decoded_; // the values of strings with escapes; kept between scans for its room
};

} // namespace convhost::cli
