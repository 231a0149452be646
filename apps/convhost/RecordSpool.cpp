#include "RecordSpool.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <filesystem>

#include "Terminal.h"

namespace convhost::cli {
namespace {

// Each record: its line and the size of what follows, then each value's field, kind, length and bytes,
// all in this process's own byte order (the file never leaves it). A record is put together in memory and
// written, or read and taken apart, in one piece.
template <class T> void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> bool take(std::string_view& in, T& value) {
    if (in.size() < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

} // namespace

RecordSpool::RecordSpool() : path_(createTemporaryFile("convhost-import")) {
    file_.open(path_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
}

RecordSpool::~RecordSpool() {
    file_.close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void RecordSpool::add(std::size_t line, const Record& record) {
    buffer_.clear();
    put(buffer_, static_cast<std::uint32_t>(line));
    put(buffer_, std::uint32_t{0}); // the size, once known
    put(buffer_, static_cast<std::uint32_t>(record.fields.size()));
    for (const FieldValue& v : record.fields) {
        put(buffer_, v.nFieldNo);
        put(buffer_, v.nDataKind);
        put(buffer_, static_cast<std::uint32_t>(v.bytes.size()));
        buffer_.append(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    }
    const auto size = static_cast<std::uint32_t>(buffer_.size() - 8);
    std::memcpy(buffer_.data() + 4, &size, sizeof size);
    file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
}

bool RecordSpool::done() {
    file_.flush();
    const bool kept = file_.good();
    file_.seekg(0);
    return kept && file_.good();
}

bool RecordSpool::next(std::size_t& line, Record& record) {
    std::uint32_t head[2];
    if (!file_.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    buffer_.resize(head[1]);
    if (!file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size())))
        return false;
    line = head[0];
    std::string_view in = buffer_;
    std::uint32_t count = 0;
    if (!take(in, count))
        return false;
    record.fields.resize(count);
    for (FieldValue& v : record.fields) {
        std::uint32_t size = 0;
        if (!take(in, v.nFieldNo) || !take(in, v.nDataKind) || !take(in, size) || in.size() < size)
            return false;
        v.bytes.assign(in.begin(), in.begin() + size);
        in.remove_prefix(size);
    }
    return true;
}

} // namespace convhost::cli
