/*
 * Walks a compiled program byte by byte in two independent passes over the same result. Render
 * turns the bytes into text without judging them, so a malformed program can still be printed.
 * Problem replays the opcodes against a counted operand stack and returns at the first broken
 * rule.
 */
#pragma once
// Reading a compiled search program back: a text form for comparisons ("6 a 0 6 b 0 1 8", words
// standing for their bytes) and a check that it is a well-formed postfix program. Shared by the
// compiler's tests and its fuzz target.

#include "SeCompiler.h"

#include <string>

namespace SeProgramCheck {

inline std::string Render(const TSeCompileResult& r) {
    std::string out;
    auto add = [&out](const std::string& item) {
        if (!out.empty()) out += ' ';
        out += item;
    };
    for (size_t i = 0; i < r.Length; ++i) {
        uint8_t op = r.Program[i];
        add(std::to_string(op));
        // The inner loop stops on the terminating zero and the outer increment steps past it. A
        // word cut off by Length prints without its "0", and an empty one prints as "6 0".
        if (op != SeOpWord) continue;
        std::string word;
        while (++i < r.Length && r.Program[i] != 0) word += static_cast<char>(r.Program[i]);
        if (!word.empty()) add(word);
        if (i < r.Length) add("0");
    }
    return out;
}

// Empty when the program is sound, else what is wrong with it.
inline std::string Problem(const TSeCompileResult& r) {
    if (r.Program.size() != size_t{r.Capacity} + 1) return "program buffer resized";
    // Must come before the loops below, which index Program up to Length.
    if (r.Length > r.Program.size()) return "length beyond the program buffer";
    for (size_t i = r.Length; i < r.Program.size(); ++i)
        if (r.Program[i] != 0) return "bytes written past the length";
    // Operands on the stack: two words and a binary opcode take it through 1, 2, 1.
    int depth = 0;
    int textChecks = 0;
    bool operators = false;
    bool ended = false;
    uint8_t last = 0;
    for (size_t i = 0; i < r.Length; ++i) {
        if (ended) return "bytes after the end opcode";
        uint8_t op = r.Program[i];
        switch (op) {
            case SeOpWord: {
                size_t start = i + 1;
                while (++i < r.Length && r.Program[i] != 0) {}
                if (i >= r.Length) return "unterminated word";
                // Here i is on the terminator, so the next byte is an opcode. Only a phrase may
                // have empty text.
                bool phrase = i + 1 < r.Length && r.Program[i + 1] == SeOpPhrase;
                if (i == start && !phrase) return "empty word";
                ++depth;
                break;
            }
            case SeOpPhrase:
                if (last != SeOpWord) return "phrase opcode without its text";
                ++textChecks;
                break;
            case SeOpNear: ++textChecks; [[fallthrough]];
            case SeOpAnd:
            case SeOpOr:
                if (depth < 2) return "binary opcode without two operands";
                --depth;
                break;
            case SeOpNot:
                // Negation replaces its operand, so depth stays the same.
                if (depth < 1) return "not without an operand";
                break;
            case SeOpGroup:
                if (depth < 1) return "empty group";
                break;
            case SeOpEnd: ended = true; break;
            default: return "unknown opcode " + std::to_string(op);
        }
        if (op != SeOpWord) operators = true;
        last = op;
    }
    if (operators != r.HasOperator) return "HasOperator does not match the program";
    // Words alone need no end opcode and may leave several operands: "6 a 0 6 b 0" passes with
    // depth 2.
    if (r.HasOperator) {
        if (!ended) return "no end opcode";
        if (depth != 1) return "stack does not end with one operand";
        if (textChecks != r.TextCheckCount) return "text-check count does not match";
    } else if (depth < 1) {
        return "no operand";
    }
    return "";
}

}  // namespace SeProgramCheck
