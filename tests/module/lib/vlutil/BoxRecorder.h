// Test support: the assertion boxes shown through the Win32 stand-in, and their shape.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include <win32_testing.h>

// Resets every stand-in hook, silences the boxes' echo and starts an empty box list.
class BoxRecorderScope {
public:
    BoxRecorderScope() {
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
        win32test::clearMessageBoxes();
    }
    ~BoxRecorderScope() { win32test::resetAll(); }
    BoxRecorderScope(const BoxRecorderScope&) = delete;
    BoxRecorderScope& operator=(const BoxRecorderScope&) = delete;
};

constexpr unsigned kAssertBoxType = MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_SETFOREGROUND;

// The expression of each assertion box shown so far, in order; "<not an assertion box: ...>" for a box
// of any other text, caption or type, so that a wrong box shows in the comparison.
inline std::vector<std::string> assertedExpressions(const std::string& strSource) {
    const std::regex shape("Expression  < (.*) >  is FALSE\r\rin File:  " +
                           std::regex_replace(strSource, std::regex(R"(\\)"), R"(\\)") +
                           "\r@ Line:  [0-9]+\r\rRetry breaks to the Debugger");
    std::vector<std::string> expressions;
    for (const auto& box : win32test::messageBoxes()) {
        std::smatch match;
        if (box.caption == "Vorelin VL ASSERT:" && box.type == kAssertBoxType &&
            std::regex_match(box.text, match, shape))
            expressions.push_back(match[1]);
        else
            expressions.push_back("<not an assertion box: " + box.caption + " / " + box.text + ">");
    }
    return expressions;
}
