#include "RecordSpool.h"

#include <cstdint>
#include <filesystem>

#include "Terminal.h"

namespace convhost::cli {
namespace {

// Each record: its line, its number of values, then each value's field, kind, length and bytes, all in
// this process's own byte order (the file never leaves it).
template <class T> void put(std::fstream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> bool get(std::fstream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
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
    put(file_, static_cast<std::uint32_t>(line));
    put(file_, static_cast<std::uint32_t>(record.fields.size()));
    for (const FieldValue& v : record.fields) {
        put(file_, v.nFieldNo);
        put(file_, v.nDataKind);
        put(file_, static_cast<std::uint32_t>(v.bytes.size()));
        file_.write(reinterpret_cast<const char*>(v.bytes.data()),
                    static_cast<std::streamsize>(v.bytes.size()));
    }
}

bool RecordSpool::done() {
    file_.flush();
    const bool kept = file_.good();
    file_.seekg(0);
    return kept && file_.good();
}

bool RecordSpool::next(std::size_t& line, Record& record) {
    std::uint32_t number = 0, count = 0;
    if (!get(file_, number) || !get(file_, count))
        return false;
    line = number;
    record.fields.resize(count);
    for (FieldValue& v : record.fields) {
        std::uint32_t size = 0;
        if (!get(file_, v.nFieldNo) || !get(file_, v.nDataKind) || !get(file_, size))
            return false;
        v.bytes.resize(size);
        if (!file_.read(reinterpret_cast<char*>(v.bytes.data()), static_cast<std::streamsize>(size)))
            return false;
    }
    return true;
}

} // namespace convhost::cli
