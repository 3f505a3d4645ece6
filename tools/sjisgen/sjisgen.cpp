// Build-time helper: turns the engine's message table (UTF-8) into a header of Shift-JIS (CP932)
// byte strings, so that the engine carries its Japanese texts in the code page it works in.
//
// Input lines:   NAME <blanks> text        ("\n", "\t" and "\\" are escapes; "#" starts a comment line)
// Output:        namespace tavrin::msg { inline constexpr char NAME[] = "...CP932 bytes..."; }
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <sstream>
#include <string>

static bool to_cp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1) return false;
    out.assign(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    if (rc == (size_t)-1) return false;
    out.resize(out.size() - out_left);
    return true;
}

static std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            r += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            r += s[i];
        }
    }
    return r;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tavrin-sjisgen MESSAGES.def OUT.h\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from engine/diag/messages.def: the engine's texts in Shift-JIS. Do not edit.\n"
        << "#pragma once\nnamespace tavrin::msg {\n";
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (line.empty() || line[0] == '#') continue;
        size_t name_end = line.find_first_of(" \t");
        if (name_end == std::string::npos) {
            std::cerr << argv[1] << ":" << line_no << ": a name without text\n";
            return 1;
        }
        std::string name = line.substr(0, name_end);
        size_t text_start = line.find_first_not_of(" \t", name_end);
        std::string text = text_start == std::string::npos ? "" : unescape(line.substr(text_start));
        std::string sjis;
        if (!to_cp932(text, sjis)) {
            std::cerr << argv[1] << ":" << line_no << ": text has no Shift-JIS form\n";
            return 1;
        }
        out << "inline constexpr char " << name << "[] = \"";
        for (unsigned char c : sjis) {
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
                out << c;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X\"\"", c);
                out << buf;
            }
        }
        out << "\";\n";
    }
    out << "} // namespace tavrin::msg\n";
    std::ofstream o(argv[2], std::ios::binary);
    o << out.str();
    return o ? 0 : 1;
}
