// The encodings iconv knows, by their names.
#include <iconv.h>

#include <cerrno>

#include "encoding/Encodings.h"

namespace convhost::cli::encoding {
namespace {

// One conversion of iconv; what a piece ends with that is only part of a character waits for the next.
class IconvConversion {
public:
    // Takes over the open descriptor and closes it on destruction, which is why copying is ruled
    // out.
    explicit IconvConversion(iconv_t cd) : cd_(cd) {}
    ~IconvConversion() { iconv_close(cd_); }
    IconvConversion(const IconvConversion&) = delete;
    IconvConversion& operator=(const IconvConversion&) = delete;

    // False at bytes iconv can't convert, with where they start in `stopped`.
    bool convert(std::string_view bytes, bool last, std::string& out, std::string_view& stopped) {
        // iconv moves in and lowers inLeft as it consumes, so the loop goes on where the last call
        // stopped.
        pending_.append(bytes);
        char* in = pending_.data();
        std::size_t inLeft = pending_.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* to = buffer;
            std::size_t toLeft = sizeof buffer;
            const std::size_t n = iconv(cd_, &in, &inLeft, &to, &toLeft);
            // Read at once, before append can allocate and change errno.
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            // E2BIG means only that buffer is full: its contents are saved and the next round
            // starts with it empty.
            if (n != static_cast<std::size_t>(-1) || error == E2BIG)
                continue;
            if (error == EINVAL && !last)
                break; // a character's first bytes; the rest comes next
            // Points into pending_, which is left as it is on this path, so the view holds until
            // the next call.
            stopped = std::string_view(in, inLeft);
            return false;
        }
        pending_.erase(0, static_cast<std::size_t>(in - pending_.data()));
        // Encodings with shift states, such as ISO-2022-JP, may need closing bytes, which go out
        // even when the last piece is empty.
        if (last) {
            char* to = buffer;
            std::size_t toLeft = sizeof buffer;
            iconv(cd_, nullptr, nullptr, &to, &toLeft); // back to the initial shift state
            out.append(buffer, static_cast<std::size_t>(to - buffer));
        }
        return true;
    }

private:
    iconv_t cd_;
    std::string pending_;
};

class IconvDecoder : public Decoder {
public:
    explicit IconvDecoder(iconv_t cd) : conversion_(cd) {}
    bool decode(std::string_view bytes, bool last, std::string& out) override {
        std::string_view stopped;
        return conversion_.convert(bytes, last, out, stopped);
    }

private:
    IconvConversion conversion_;
};

class IconvEncoder : public Encoder {
public:
    explicit IconvEncoder(iconv_t cd) : conversion_(cd) {}
    bool encode(std::string_view utf8, bool last, std::string& out, std::string& unmapped) override {
        std::string_view stopped;
        if (conversion_.convert(utf8, last, out, stopped))
            return true;
        // The input is UTF-8 here, so the lead byte where iconv stopped tells how much to report.
        unmapped = stopped.empty() ? std::string() : characterAt(stopped, 0);
        return false;
    }

private:
    IconvConversion conversion_;
};

// iconv_open reports failure as -1, not as null. The check comes before a conversion is built, so
// iconv_close gets an open descriptor.
bool isOpen(iconv_t cd) {
    return cd != reinterpret_cast<iconv_t>(-1);
}

} // namespace

// iconv_open takes the target encoding first. The name goes in as given, not folded, copied
// because a string_view need not end in a zero byte.
std::unique_ptr<Decoder> platformDecoder(std::string_view name) {
    const iconv_t cd = iconv_open("UTF-8", std::string(name).c_str());
    return isOpen(cd) ? std::make_unique<IconvDecoder>(cd) : nullptr;
}

std::unique_ptr<Encoder> platformEncoder(std::string_view name) {
    const iconv_t cd = iconv_open(std::string(name).c_str(), "UTF-8");
    return isOpen(cd) ? std::make_unique<IconvEncoder>(cd) : nullptr;
}

} // namespace convhost::cli::encoding
