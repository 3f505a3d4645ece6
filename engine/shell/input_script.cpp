/*
 * Turns the text of an input script into a time-ordered list of events, plus one error per bad
 * line. parse_input_script cuts the text into lines, drops everything from '#' on, splits each
 * line into words with split_words and hands each non-empty word list to a fresh LineParser.
 * LineParser reads the time, dispatches on the event word and either fills a ParsedLine or records
 * one message. key_code_by_name resolves key words for the key event. The parsed lines are then
 * stable-sorted by time and walked in that order, so mouse button lines without a position take
 * the last position before them in time.
 */
#include "shell/input_script.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tavrin {

namespace {

constexpr size_t kMaxShownWord = 40; // a word quoted in a message is cut to this length

// ASCII-only lowercasing: bytes outside A-Z, non-ASCII ones included, pass through unchanged, so
// every word match is case-insensitive only for ASCII letters.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive equality. Different lengths are rejected first, so the loop can index both
// views. For example, "KEY" matches "key" but "keys" does not.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Makes a word fit for an error message. Control bytes (below 0x20, and 0x7F) become '?'. A word
// longer than kMaxShownWord keeps its first 40 characters and gets "..." before the closing quote,
// so a 45-character word is shown cut with "...".
std::string quoted(std::string_view word) {
    std::string shown(word.substr(0, kMaxShownWord));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "\"" + shown + (word.size() > kMaxShownWord ? "...\"" : "\"");
}

// A whole word as an integer in [lo, hi]: decimal with an optional sign, or 0x hex.
std::optional<int64_t> number(std::string_view word, int64_t lo, int64_t hi) {
    // At most one leading sign is taken; "+5" and "-5" are accepted, but "--5" fails at the second
    // '-'.
    bool negative = false;
    std::string_view digits = word;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The hex prefix counts only when at least one character follows it. "0x" alone stays decimal
    // and fails at the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // A bare sign or prefix leaves no digits and fails. The 12-digit cap keeps value * base within
    // int64_t (16^12 is 2^48), so the range check below sees an exact value.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        // Letters count as digits only in base 16. Any other character gives -1 and rejects the
        // whole word.
        int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        value = value * base + d;
    }
    // The sign is applied after the digits are summed, and the range is checked on the signed
    // value. number("-5", 0, 1) fails, while number("0x1F", 0, 255) gives 31.
    if (negative) value = -value;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

// One spelling of a key, mapped to its virtual key code.
struct KeyName {
    std::string_view name;
    int32_t code;
};

// The 38 entries include aliases that share a code: Enter/Return, Ctrl/Control, Ins/Insert,
// Del/Delete, PgUp/PageUp, PgDn/PageDown, Esc/Escape, Caps/CapsLock, Break/Pause and Alt/Menu.
// key_code_by_name matches them case-insensitively and returns the first hit.
constexpr std::array<KeyName, 38> kKeyNames{{
    {"Backspace", vk::kBack}, {"Tab", vk::kTab},         {"Enter", vk::kReturn},      {"Return", vk::kReturn},
    {"Shift", vk::kShift},    {"Ctrl", vk::kControl},    {"Control", vk::kControl},   {"Alt", vk::kMenu},
    {"Pause", vk::kPause},    {"CapsLock", vk::kCapital}, {"Caps", vk::kCapital},     {"Esc", vk::kEscape},
    {"Escape", vk::kEscape},  {"Space", vk::kSpace},     {"PageUp", vk::kPrior},      {"PageDown", vk::kNext},
    {"End", vk::kEnd},        {"Home", vk::kHome},       {"Left", vk::kLeft},         {"Up", vk::kUp},
    {"Right", vk::kRight},    {"Down", vk::kDown},       {"Insert", vk::kInsert},     {"Delete", vk::kDelete},
    {"Multiply", vk::kMultiply}, {"Add", vk::kAdd},      {"Separator", vk::kSeparator}, {"Subtract", vk::kSubtract},
    {"Decimal", vk::kDecimal}, {"Divide", vk::kDivide},  {"NumLock", vk::kNumLock},   {"ScrollLock", vk::kScroll},
    {"Ins", vk::kInsert},     {"Del", vk::kDelete},      {"PgUp", vk::kPrior},        {"PgDn", vk::kNext},
    {"Menu", vk::kMenu},      {"Break", vk::kPause},
}};

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> split_words(std::string_view line) {
    // The words are views into `line`, so they are valid only while the text given to
    // parse_input_script lives.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Runs of separators and trailing separators produce no empty words.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// One line's event before sorting; mouse buttons without a position take the last one known
// at their time.
struct ParsedLine {
    ScriptedEvent scripted;
    // Stays true except for a mouse down, up or double line written without x y.
    bool has_position = true;
};

// Parses one line's words into a ParsedLine. It keeps a reference to the word vector, so it must
// not outlive it. parse reads words_[0] unchecked, so the caller must pass at least one word.
class LineParser {
public:
    explicit LineParser(const std::vector<std::string_view>& words) : words_(words) {}

    // The event, or nullopt with error() set.
    std::optional<ParsedLine> parse() {
        // The range 0 to kMaxScriptTime keeps the cast to uint32_t below lossless.
        auto time = number(words_[0], 0, kMaxScriptTime);
        if (!time) return fail("expected a time in milliseconds (0 to 2147483647) first, found " + quoted(words_[0]));
        line_.scripted.time = static_cast<uint32_t>(*time);
        if (words_.size() < 2) return fail("an event is missing after the time");
        std::string_view kind = words_[1];
        // Each handler returns false only after calling bad, so error_ is always set when parse
        // returns nullopt. An unknown kind sets error_ in a comma expression that also yields
        // false.
        bool ok = same_word(kind, "key")     ? key()
                  : same_word(kind, "mouse") ? mouse()
                  : same_word(kind, "wheel") ? wheel()
                  : same_word(kind, "pad")   ? pad()
                  : same_word(kind, "focus") ? focus()
                  : same_word(kind, "close") ? close()
                                              : (error_ = "unknown event " + quoted(kind) +
                                                          " (expected key, mouse, wheel, pad, focus or close)",
                                                 false);
        if (!ok) return std::nullopt;
        return line_;
    }

    const std::string& error() const { return error_; }

private:
    PlatformEvent& event() { return line_.scripted.event; }

    // fail suits returns of optional type, and bad suits the bool-returning handlers.
    std::nullopt_t fail(std::string message) {
        error_ = std::move(message);
        return std::nullopt;
    }
    bool bad(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // Words beyond `count` (after the time and the event's words) are an error.
    bool at_most(size_t count) {
        if (words_.size() <= count) return true;
        return bad("unexpected " + quoted(words_[count]) + " at the end of the line");
    }
    // The count covers all words, time and event word included. need(3, ...) asks for one word
    // after the event word; when it is missing, the error reads "<what> is missing".
    bool need(size_t count, const char* what) {
        if (words_.size() >= count) return true;
        return bad(std::string(what) + " is missing");
    }

    bool key() {
        // "repeat" is sent as a KeyDown with the repeat flag set, not as a kind of its own.
        if (!need(3, "down, up or repeat")) return false;
        std::string_view action = words_[2];
        if (same_word(action, "down")) {
            event().kind = EventKind::KeyDown;
        } else if (same_word(action, "up")) {
            event().kind = EventKind::KeyUp;
        } else if (same_word(action, "repeat")) {
            event().kind = EventKind::KeyDown;
            event().repeat = true;
        } else {
            return bad("expected down, up or repeat after key, found " + quoted(action));
        }
        if (!need(4, "the key (a name such as Enter or a code 0 to 255)")) return false;
        auto code = key_code_by_name(words_[3]);
        if (!code) return bad("unknown key " + quoted(words_[3]) + " (a name such as Enter, F5, A, Digit1, or a code 0 to 255)");
        event().code = *code;
        // Modifiers may come in any order after the key. A repeated modifier only ORs the same bit
        // again.
        for (size_t i = 4; i < words_.size(); ++i) {
            std::string_view w = words_[i];
            if (same_word(w, "shift"))
                event().modifiers |= kModShift;
            else if (same_word(w, "ctrl"))
                event().modifiers |= kModCtrl;
            else if (same_word(w, "alt"))
                event().modifiers |= kModAlt;
            else
                return bad("unknown modifier " + quoted(w) + " (expected shift, ctrl or alt)");
        }
        return true;
    }

    // Callers make sure words at `at` and `at + 1` exist. Both are parsed before either is
    // checked, so a bad x is reported even when y is bad too.
    bool position(size_t at) {
        auto x = number(words_[at], -100000, 100000);
        auto y = number(words_[at + 1], -100000, 100000);
        if (!x) return bad("expected an x position (-100000 to 100000), found " + quoted(words_[at]));
        if (!y) return bad("expected a y position (-100000 to 100000), found " + quoted(words_[at + 1]));
        event().x = static_cast<int32_t>(*x);
        event().y = static_cast<int32_t>(*y);
        return true;
    }

    bool mouse() {
        if (!need(3, "move, down, up, double or leave")) return false;
        std::string_view action = words_[2];
        if (same_word(action, "leave")) {
            event().kind = EventKind::MouseLeave;
            // "mouse leave" takes no further words.
            return at_most(3);
        }
        if (same_word(action, "move")) {
            event().kind = EventKind::MouseMove;
            if (!need(5, "the position (x y)")) return false;
            return position(3) && at_most(5);
        }
        if (same_word(action, "down") || same_word(action, "double")) {
            event().kind = EventKind::MouseDown;
            // A double click is a MouseDown with double_click set.
            event().double_click = same_word(action, "double");
        } else if (same_word(action, "up")) {
            event().kind = EventKind::MouseUp;
        } else {
            return bad("expected move, down, up, double or leave after mouse, found " + quoted(action));
        }
        if (!need(4, "the button (left, right or middle)")) return false;
        std::string_view b = words_[3];
        if (same_word(b, "left"))
            event().code = kMouseLeft;
        else if (same_word(b, "right"))
            event().code = kMouseRight;
        else if (same_word(b, "middle"))
            event().code = kMouseMiddle;
        else
            return bad("unknown mouse button " + quoted(b) + " (expected left, right or middle)");
        // A button without coordinates; parse_input_script fills in x and y after sorting.
        if (words_.size() == 4) {
            line_.has_position = false;
            return true;
        }
        // Five words give x without y, which is rejected rather than read as a partial position.
        if (words_.size() == 5) return bad("a position needs both x and y");
        return position(4) && at_most(6);
    }

    bool wheel() {
        if (!need(3, "up or down")) return false;
        event().kind = EventKind::Wheel;
        // The direction goes into code: 1 for up, -1 for down.
        if (same_word(words_[2], "up"))
            event().code = 1;
        else if (same_word(words_[2], "down"))
            event().code = -1;
        else
            return bad("expected up or down after wheel, found " + quoted(words_[2]));
        return at_most(3);
    }

    // Reads the optional controller number at `at`. If it is absent, index is not set here.
    // Anything after it is an error.
    bool pad_index(size_t at) {
        if (words_.size() <= at) return true;
        auto pad = number(words_[at], 0, 1);
        if (!pad) return bad("expected a controller 0 or 1, found " + quoted(words_[at]));
        event().index = static_cast<int32_t>(*pad);
        return at_most(at + 1);
    }

    bool pad() {
        if (!need(3, "down, up or axis")) return false;
        std::string_view action = words_[2];
        if (same_word(action, "axis")) {
            event().kind = EventKind::ControllerAxis;
            // The axis is kept in code (0 for x, 1 for y) and its position in x.
            if (!need(5, "the axis (x or y) and its position (0 to 65535)")) return false;
            if (same_word(words_[3], "x"))
                event().code = 0;
            else if (same_word(words_[3], "y"))
                event().code = 1;
            else
                return bad("expected the axis x or y, found " + quoted(words_[3]));
            auto value = number(words_[4], 0, 65535);
            if (!value) return bad("expected an axis position 0 to 65535, found " + quoted(words_[4]));
            event().x = static_cast<int32_t>(*value);
            return pad_index(5);
        }
        if (same_word(action, "down"))
            event().kind = EventKind::ControllerDown;
        else if (same_word(action, "up"))
            event().kind = EventKind::ControllerUp;
        else
            return bad("expected down, up or axis after pad, found " + quoted(action));
        if (!need(4, "the button (1 to 4)")) return false;
        // The button number 1 to 4 goes straight into code.
        auto b = number(words_[3], 1, 4);
        if (!b) return bad("expected a controller button 1 to 4, found " + quoted(words_[3]));
        event().code = static_cast<int32_t>(*b);
        return pad_index(4);
    }

    bool focus() {
        if (!need(3, "lost or gained")) return false;
        if (same_word(words_[2], "lost"))
            event().kind = EventKind::FocusLost;
        else if (same_word(words_[2], "gained"))
            event().kind = EventKind::FocusGained;
        else
            return bad("expected lost or gained after focus, found " + quoted(words_[2]));
        return at_most(3);
    }

    bool close() {
        event().kind = EventKind::Quit;
        // Nothing may follow "close".
        return at_most(2);
    }

    const std::vector<std::string_view>& words_;
    // Built up in place by the handler that parse picks; parse returns a copy of it.
    ParsedLine line_;
    std::string error_;
};

} // namespace

std::optional<int32_t> key_code_by_name(std::string_view word) {
    if (word.empty()) return std::nullopt;
    // Words starting with a digit or '+' are tried as codes first, so "0x41" gives 65. A number
    // out of 0 to 255, such as "300", falls through and matches nothing below. "-1" is never read
    // as a number.
    if ((word[0] >= '0' && word[0] <= '9') || word[0] == '+')
        if (auto code = number(word, 0, 255)) return static_cast<int32_t>(*code);
    // A single letter maps to vk::kA plus its offset, so "a" and "A" both give kA. Other single
    // characters fail; a single digit has already been returned as a code.
    if (word.size() == 1) {
        char c = lower(word[0]);
        if (c >= 'a' && c <= 'z') return vk::kA + (c - 'a');
        return std::nullopt;
    }
    for (const KeyName& k : kKeyNames)
        if (same_word(word, k.name)) return k.code;
    // Matches a case-insensitive prefix followed by one or two characters of number. Signs and
    // longer tails are refused, and "0x" needs more characters than that, so only decimal suffixes
    // get through. rest[0] is safe because at least one character follows the prefix.
    auto suffix_number = [&word](std::string_view prefix, int lo, int hi) -> std::optional<int> {
        if (word.size() <= prefix.size() || !same_word(word.substr(0, prefix.size()), prefix)) return std::nullopt;
        std::string_view rest = word.substr(prefix.size());
        if (rest[0] == '+' || rest[0] == '-' || rest.size() > 2) return std::nullopt;
        auto n = number(rest, lo, hi);
        return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    };
    if (auto n = suffix_number("Digit", 0, 9)) return vk::k0 + *n;
    if (auto n = suffix_number("Numpad", 0, 9)) return vk::kNumpad0 + *n;
    // F1 to F24 are consecutive from kF1, so "F5" gives kF1 + 4. A lone "F" was already taken as
    // the letter.
    if (auto n = suffix_number("F", 1, 24)) return vk::kF1 + *n - 1;
    return std::nullopt;
}

InputScript parse_input_script(std::string_view text) {
    InputScript script;
    std::vector<ParsedLine> lines;
    // Every line is counted, including blank and comment lines, so each error names the 1-based
    // line in the file.
    int line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Stepping past the newline ends the loop after the last line, so a final newline adds no
        // empty line.
        pos = end + 1;
        ++line_number;
        // A '#' anywhere, even inside a word, starts the comment.
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::vector<std::string_view> words = split_words(line);
        if (words.empty()) continue;
        LineParser parser(words);
        if (auto parsed = parser.parse())
            lines.push_back(*parsed);
        else
            script.errors.push_back({line_number, parser.error()});
    }

    // Stable sorting keeps the file's order for equal times.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ParsedLine& a, const ParsedLine& b) { return a.scripted.time < b.scripted.time; });
    int32_t x = 0, y = 0; // where the pointer is, as far as the script has said
    script.events.reserve(lines.size());
    for (ParsedLine& l : lines) {
        PlatformEvent& e = l.scripted.event;
        // Leave, wheel and other events neither use nor change the tracked position.
        bool mouse = e.kind == EventKind::MouseMove || e.kind == EventKind::MouseDown || e.kind == EventKind::MouseUp;
        // Tracking follows time order, not file order. Given "100 mouse move 10 20" and then "50
        // mouse down left", the down comes first and gets (0, 0).
        if (mouse && !l.has_position) e.x = x, e.y = y;
        if (mouse) x = e.x, y = e.y;
        script.events.push_back(l.scripted);
    }
    return script;
}

} // namespace tavrin
