/*
 * Turns a store into plain text and tells two such texts apart. storeState walks the folder tree
 * from the root through addFolder, which files one line per message under its folder's path;
 * messageText joins the properties with the recipients, and valueText writes a single value.
 * Equality of two states is then string comparison, so a property left out of the line can't make
 * them differ. withoutRecipients and differences work on the finished lines and don't go back to
 * the store.
 */
#include "StoreState.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <variant>

namespace sweep {
namespace {

namespace admin = kqmapi::admin;

// Left out: what a move or a save renews, and what the store derives from the rest (the recipients'
// display texts, the size), which the line shows anyway.
bool isVolatile(ULONG ulTag) {
    // The whole tag is compared, property type included, so the same property under another type
    // isn't left out.
    static const std::set<ULONG> volatileTags = {
        PR_ENTRYID,       PR_RECORD_KEY, PR_INSTANCE_KEY,  PR_PARENT_ENTRYID,
        PR_STORE_ENTRYID, PR_SEARCH_KEY, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME,
        PR_DISPLAY_TO,    PR_DISPLAY_CC, PR_DISPLAY_BCC,   PR_MESSAGE_SIZE};
    return volatileTags.count(ulTag) != 0;
}

std::string hex(const admin::Binary& bytes) {
    std::string out;
    // Two digits and the terminator: a BYTE ends at FF, so snprintf never cuts it.
    char sz[3];
    for (BYTE b : bytes) {
        std::snprintf(sz, sizeof sz, "%02X", b);
        out += sz;
    }
    return out;
}

std::string valueText(const admin::Value& value) {
    std::ostringstream out;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time, so the last one is built only for types
            // that a stream can write; a new value type without that operator stops the build
            // there.
            if constexpr (std::is_same_v<T, FILETIME>)
                out << admin::fileTicks(v);
            else if constexpr (std::is_same_v<T, std::string>)
                out << '"' << v << '"';
            else if constexpr (std::is_same_v<T, std::u16string>)
                out << "u\"" << v.size() << "\"";
            else if constexpr (std::is_same_v<T, admin::Binary>)
                out << hex(v);
            else if constexpr (std::is_same_v<T, GUID>)
                out << hex(admin::Binary(reinterpret_cast<const BYTE*>(&v),
                                         reinterpret_cast<const BYTE*>(&v) + sizeof v));
            else if constexpr (std::is_same_v<T, admin::Strings> || std::is_same_v<T, admin::Longs>) {
                // Each element ends with a semicolon, so an empty list gives [] and a list of one
                // empty string gives [;].
                out << '[';
                for (const auto& element : v)
                    out << element << ';';
                out << ']';
            } else if constexpr (std::is_same_v<T, admin::Times>) {
                out << '[';
                for (const FILETIME& element : v)
                    out << admin::fileTicks(element) << ';';
                out << ']';
            } else if constexpr (std::is_same_v<T, admin::Binaries>) {
                out << '[';
                for (const admin::Binary& element : v)
                    out << hex(element) << ';';
                out << ']';
            } else
                out << v;
        },
        value);
    return out.str();
}

// Properties keep the order they come in, so the same ones in another order give another line. Tag
// 0x0037001E with the text Hello becomes 37001e="Hello" and a space.
std::string propsText(const admin::Props& props) {
    std::ostringstream out;
    for (const admin::Prop& prop : props)
        if (!isVolatile(prop.tag))
            out << std::hex << prop.tag << std::dec << '=' << valueText(prop.value) << ' ';
    return out.str();
}

std::string messageText(const admin::MessageData& message) {
    std::string text = propsText(message.props);
    for (const admin::Recipient& recipient : message.recipients)
        text += "{" + propsText(recipient) + "}";
    return text;
}

void addFolder(StoreState& state, const admin::Folder& folder, const std::string& path) {
    // Indexing makes the entry even for a folder without messages, so an empty folder that appears
    // or vanishes changes the state. The root's path is empty, and a child of it gets "\Journal".
    std::vector<std::string>& lines = state.folders[path];
    for (const admin::MessageData& message : folder.messages())
        lines.push_back(messageText(message));
    for (const admin::Folder& child : folder.subfolders())
        addFolder(state, child, path + "\\" + child.name());
}

// Recipients follow a message's properties, each in braces.
std::string propertiesOnly(const std::string& line) {
    // Without a brace, find answers npos and the line comes back whole.
    return line.substr(0, line.find('{'));
}

void describeFolder(std::ostringstream& out, const char* label, const std::vector<std::string>& lines) {
    // Only the display is cut: lines are compared whole, so two shown alike can differ past
    // character 160.
    constexpr std::size_t cchShown = 160;
    out << "  " << label << " " << lines.size() << " message(s)\n";
    for (const std::string& line : lines)
        out << "    " << line.substr(0, cchShown) << (line.size() > cchShown ? "..." : "") << "\n";
}

} // namespace

StoreState StoreState::withoutRecipients() const {
    StoreState bare;
    // A folder without messages gets no entry here, unlike in storeState, so compare the result
    // with another one made by this method.
    for (const auto& [path, lines] : folders)
        for (const std::string& line : lines)
            bare.folders[path].push_back(propertiesOnly(line));
    return bare;
}

StoreState storeState(const admin::Store& store) {
    StoreState state;
    addFolder(state, store.root(), "");
    return state;
}

std::string differences(const StoreState& actual, const StoreState& expected) {
    std::ostringstream out;
    std::set<std::string> paths;
    for (const auto& [path, lines] : actual.folders)
        paths.insert(path);
    for (const auto& [path, lines] : expected.folders)
        paths.insert(path);
    // Stands in for a folder that one state lacks, which is thus compared as an empty one; being
    // static, it can be bound by reference without a copy.
    static const std::vector<std::string> none;
    for (const std::string& path : paths) {
        auto a = actual.folders.find(path);
        auto e = expected.folders.find(path);
        const std::vector<std::string>& actualLines = a == actual.folders.end() ? none : a->second;
        const std::vector<std::string>& expectedLines = e == expected.folders.end() ? none : e->second;
        if (actualLines == expectedLines)
            continue;
        out << "folder \"" << path << "\":\n";
        describeFolder(out, "is", actualLines);
        describeFolder(out, "expected", expectedLines);
    }
    return out.str();
}

} // namespace sweep
