#include "text/take_line.h"

#include <vector>

#include "text/sjis_text.h"

namespace tavrin {

namespace {

struct TakenChar {
    size_t pos = 0, len = 0;
    int32_t indent_before = 0; // the indent before this character was taken
};

// The hanging-indent rules of one character just taken; `used` includes its width.
void apply_indent_rules(TextStyle& style, std::string_view c, const LayoutSettings& settings, int flags,
                        int64_t used) {
    bool parens = (flags & kParenIndents) != 0;
    if (c == text::kOpenQuote || (parens && (c == text::kOpenParen || c == text::kOpenDouble)))
        style.indent = settings.space_indent ? static_cast<int32_t>(settings.indent_offset + used) : 0;
    else if (c == text::kCloseQuote || (parens && (c == text::kCloseParen || c == text::kCloseDouble)))
        style.indent = 0;
}

} // namespace

TakenLine take_line(TextStyle& style, std::string& buffer, const LayoutSettings& settings, int flags,
                    bool drawing_free_skip, const CharWidth& width) {
    if (drawing_free_skip) {
        buffer.clear();
        return {std::string(), true};
    }
    const bool vertical = settings.vertical;
    const int64_t origin = vertical ? style.area_top : style.area_left;
    const int64_t extent = vertical ? style.area_height : style.area_width;
    const int64_t pen = vertical ? style.pen_y : style.pen_x;
    std::string_view all(buffer);

    // An indented line drops its leading blanks.
    size_t start = 0;
    if (settings.space_indent && style.indent != 0 && pen == origin + style.indent) {
        while (start < all.size()) {
            if (all[start] == ' ') ++start;
            else if (all.substr(start, 2) == text::kWideSpace) start += 2;
            else break;
        }
    }

    const int64_t available = origin + extent - pen;
    const int64_t full_width = 2 * static_cast<int64_t>(style.width);
    const int64_t early = static_cast<int64_t>(settings.kinsoku_type) * full_width;
    const bool at_line_start = pen == origin || pen == origin + style.indent;
    auto is_head = [&](std::string_view c) { return text::list_has(settings.line_head, c); };
    auto is_end = [&](std::string_view c) { return text::list_has(settings.line_end, c); };
    auto char_of = [&](const TakenChar& t) { return all.substr(t.pos, t.len); };

    std::vector<TakenChar> taken;
    int64_t used = 0;
    size_t pos = start;
    bool full = false;
    std::string_view cut; // the character that did not fit
    while (pos < all.size()) {
        std::string_view c = text::char_at(all, pos);
        int32_t w = width(c);
        used += w;
        // The early variants end the line near its end at the first place the rules allow (never
        // before the line has a character: an empty line would come back for ever).
        if (settings.kinsoku_type > 1 && available - early < used && !taken.empty() &&
            !is_end(char_of(taken.back())) && !is_head(c))
            break;
        if (used > available && !(taken.empty() && at_line_start)) {
            // Nothing fits at the start of a line: the character is taken anyway (it runs past
            // the edge) instead of leaving empty lines until the area overflows.
            used -= w;
            full = true;
            cut = c;
            break;
        }
        taken.push_back({pos, c.size(), style.indent});
        apply_indent_rules(style, c, settings, flags, used);
        pos += c.size();
    }

    size_t end = pos;
    if (full && taken.size() > 1) {
        const TakenChar& p = taken.back();
        const TakenChar* q = taken.size() > 1 ? &taken[taken.size() - 2] : nullptr;
        size_t move = 0;
        if (settings.kinsoku_type == 0) {
            if ((is_end(char_of(p)) || is_head(cut)) && !(q && is_end(char_of(*q)))) {
                move = 1;
                // P may not begin a line either ("け」" before "、"): its neighbour goes with it.
                if (q && is_head(cut) && is_head(char_of(p))) move = 2;
            }
        } else if (used + full_width > available && !is_head(char_of(p))) {
            move = q && is_end(char_of(*q)) ? 2 : 1;
        }
        if (move >= taken.size()) move = 0; // the line would be empty
        if (move > 0) {
            // The moved characters go back to the buffer, and so does any indent they set: a
            // bracket that moves down sets its indent where it is finally placed.
            const TakenChar& first_moved = taken[taken.size() - move];
            style.indent = first_moved.indent_before;
            end = first_moved.pos;
        }
    }

    TakenLine result;
    result.line.assign(all.substr(start, end - start));
    buffer.erase(0, end);
    result.finished = buffer.empty();
    return result;
}

} // namespace tavrin
