// TZif layout: a 44-byte header and version 1 data (32-bit times), then for version 2+ the same header
// again with 64-bit data, followed by "\n<POSIX TZ rule>\n".
#include "tzif.h"

#include <cstdint>

#include "small_file.h"

namespace win32 {

namespace {

constexpr std::size_t kHeaderSize = 44;
// The largest zone files of tzdata hold a few kilobytes; a file far larger is no zone file.
constexpr std::size_t kMaxFileSize = 1 << 20;
// Offsets from UTC that a zone file may give its local time types (RFC 8536), in seconds.
constexpr std::int64_t kMinOffset = -89999;
constexpr std::int64_t kMaxOffset = 93599;

struct Counts {
    std::uint32_t isUt, isStd, leap, time, type, chars;
};

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::optional<Counts> header(const ZoneFileBytes& data, std::uint64_t at) {
    if (data.size() < at + kHeaderSize || data[at] != 'T' || data[at + 1] != 'Z' || data[at + 2] != 'i' ||
        data[at + 3] != 'f') {
        return std::nullopt;
    }
    const unsigned char* c = data.data() + at + 20;
    return Counts{bigEndian32(c),      bigEndian32(c + 4),  bigEndian32(c + 8),
                  bigEndian32(c + 12), bigEndian32(c + 16), bigEndian32(c + 20)};
}

// 64 bits wide: the counts come from the file, and on a 32-bit build their sum could wrap round to a
// small size that the file seems to hold.
std::uint64_t dataSize(const Counts& n, std::uint64_t timeSize) {
    return std::uint64_t{n.time} * timeSize + n.time + std::uint64_t{n.type} * 6 + n.chars +
           std::uint64_t{n.leap} * (timeSize + 4) + n.isStd + n.isUt;
}

// A zone fixed at the local time type that the last transition selects (type 0 without transitions).
std::optional<PosixZone> lastType(const ZoneFileBytes& data, std::size_t body, const Counts& n,
                                  std::size_t timeSize) {
    if (n.type == 0 || data.size() < body + dataSize(n, timeSize)) {
        return std::nullopt;
    }
    std::size_t indices = body + std::size_t(n.time) * timeSize;
    std::size_t types = indices + n.time;
    std::size_t chars = types + std::size_t(n.type) * 6;
    std::uint32_t type = n.time ? data[indices + n.time - 1] : 0;
    if (type >= n.type) {
        return std::nullopt;
    }
    const unsigned char* t = data.data() + types + type * 6;
    // Read as signed 64 bits: negating the most negative 32-bit offset would overflow.
    const std::int64_t offset = static_cast<std::int32_t>(bigEndian32(t));
    if (offset < kMinOffset || offset > kMaxOffset) {
        return std::nullopt;
    }
    PosixZone zone;
    zone.standardOffset = static_cast<long>(-offset);
    for (std::size_t i = chars + t[5]; i < chars + n.chars && data[i]; ++i) {
        zone.standardName += static_cast<char>(data[i]);
    }
    return zone;
}

} // namespace

std::optional<PosixZone> readZoneFile(const std::string& path) {
    auto data = readSmallFile(path, kMaxFileSize);
    return data ? parseZoneFile(ZoneFileBytes(data->begin(), data->end())) : std::nullopt;
}

std::optional<PosixZone> parseZoneFile(const ZoneFileBytes& data) {
    auto v1 = header(data, 0);
    if (!v1) {
        return std::nullopt;
    }
    if (data[4] < '2') {
        return lastType(data, kHeaderSize, *v1, 4);
    }
    std::uint64_t second = kHeaderSize + dataSize(*v1, 4);
    auto v2 = header(data, second);
    if (!v2) {
        return std::nullopt;
    }
    std::size_t body = static_cast<std::size_t>(second) + kHeaderSize;
    std::uint64_t footer = body + dataSize(*v2, 8);
    if (footer < data.size() && data[footer] == '\n') {
        std::string rule;
        for (std::size_t i = footer + 1; i < data.size() && data[i] != '\n'; ++i) {
            rule += static_cast<char>(data[i]);
        }
        if (auto zone = parsePosixTz(rule)) {
            return zone;
        }
    }
    return lastType(data, body, *v2, 8);
}

} // namespace win32
