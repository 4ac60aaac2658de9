#include "kvn/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "kvn/unicode.hpp"

namespace kvn::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

struct Suffix {
    std::string_view text;
    Num kind;
};
constexpr std::array<Suffix, 12> suffixes = {{{"i8", Num::i8},
                                               {"i16", Num::i16},
                                               {"i32", Num::i32},
                                               {"i64", Num::i64},
                                               {"i128", Num::i128},
                                               {"u8", Num::u8},
                                               {"u16", Num::u16},
                                               {"u32", Num::u32},
                                               {"u64", Num::u64},
                                               {"u128", Num::u128},
                                               {"f32", Num::f32},
                                               {"f64", Num::f64}}};

std::optional<Num> suffix_kind(std::string_view s) {
    for (const auto& x : suffixes)
        if (x.text == s) return x.kind;
    return std::nullopt;
}

struct LineCol {
    std::size_t line = 1, col = 1;
};
LineCol line_col(std::string_view src, std::size_t off) {
    LineCol lc;
    for (std::size_t i = 0; i < off && i < src.size(); ++i) {
        auto b = static_cast<unsigned char>(src[i]);
        if (b == '\n') {
            ++lc.line;
            lc.col = 1;
        } else if ((b & 0xc0) != 0x80) {
            ++lc.col;
        }
    }
    return lc;
}

}  // namespace

bool Reader::fail(std::string_view message) {
    if (message_.empty()) message_ = message;
    return false;
}
bool Reader::fail(std::string message) {
    if (message_.empty()) message_ = std::move(message);
    return false;
}

std::string Reader::error_text() const {
    auto end = line_col(src_, pos_);
    if (tok_ < pos_) {
        auto start = line_col(src_, tok_);
        if (start.line != end.line || start.col != end.col)
            return fmt::format("{}:{}-{}:{}: {}", start.line, start.col, end.line, end.col, message_);
    }
    return fmt::format("{}:{}: {}", end.line, end.col, message_);
}

bool Reader::spend() {
    if (budget_ == 0) return fail(msg::nesting);
    --budget_;
    return true;
}

// ---- whitespace and comments

bool Reader::ws() {
    for (;;) {
        if (at_end()) return true;
        char c = src_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++pos_;
        } else if (c == '/') {
            // Comments are not tokens; a failed one is reported from its start.
            std::size_t start = pos_++;
            if (at_end()) return pos_ = tok_ = start, fail(unexpected_char('/'));
            char d = src_[pos_];
            if (d == '/') {
                while (!at_end() && src_[pos_] != '\n') ++pos_;
            } else if (d == '*') {
                ++pos_;
                if (!skip_block_comment()) return tok_ = start, false;
            } else {
                pos_ = tok_ = start;
                return fail(unexpected_char('/'));
            }
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t len;
            if (!is_space(decode_utf8(src_, pos_, len))) return true;
            pos_ += len;
        } else {
            return true;
        }
    }
}

bool Reader::skip_block_comment() {
    int depth = 1;
    while (depth > 0) {
        if (pos_ + 1 >= src_.size()) {
            pos_ = src_.size();
            return fail(msg::unclosed_comment);
        }
        if (src_[pos_] == '/' && src_[pos_ + 1] == '*') {
            ++depth;
            pos_ += 2;
        } else if (src_[pos_] == '*' && src_[pos_ + 1] == '/') {
            --depth;
            pos_ += 2;
        } else {
            ++pos_;
        }
    }
    return true;
}

bool Reader::eat(char c) {
    if (at_end() || src_[pos_] != c) return false;
    tok_ = pos_++;
    return true;
}

// Missing punctuation is named even at the end of the text ("Expected opening `(`").
bool Reader::expect(char c, std::string_view message) {
    if (!ws()) return false;
    if (eat(c)) return true;
    return fail(message);
}

bool Reader::fail_separator(char close) {
    char c = peek();
    if (c == ')' || c == ']' || c == '}') {
        switch (close) {
            case ')': return fail(msg::close_paren);
            case ']': return fail(msg::close_bracket);
            default: return fail(msg::close_brace);
        }
    }
    return fail_here(msg::comma);
}

// ---- attributes and the end of the text

bool Reader::begin() {
    auto bad = check_utf8(src_);
    if (bad.index != std::string_view::npos) {
        pos_ = tok_ = bad.index;
        return fail(bad.len == 0 ? incomplete_utf8(bad.index) : invalid_utf8(bad.len, bad.index));
    }
    for (;;) {
        if (!ws()) return false;
        if (at_end()) return fail(msg::eof);
        if (peek() != '#') return true;
        if (!attribute()) return false;
    }
}

bool Reader::attribute() {
    eat('#');
    if (!ws()) return false;
    if (!eat('!')) return fail(msg::attribute);
    if (!ws()) return false;
    if (!eat('[')) return fail(msg::attribute);
    if (!ws()) return false;
    std::string_view word;
    std::size_t end = scan_name(pos_);
    word = src_.substr(pos_, end - pos_);
    if (word == "enable") {
        tok_ = pos_;
        pos_ = end;
        if (!expect('(', msg::attribute)) return false;
        for (;;) {
            if (!ws()) return false;
            if (eat(')')) break;
            std::string_view ext_name;
            if (!name(ext_name)) return false;
            if (ext_name == "implicit_some") {
                ext.implicit_some = true;
            } else if (ext_name == "unwrap_newtypes") {
                ext.unwrap_newtypes = true;
            } else if (ext_name == "unwrap_variant_newtypes") {
                ext.unwrap_variant_newtypes = true;
            } else if (ext_name == "explicit_struct_names") {
                ext.explicit_struct_names = true;
            } else {
                return fail(unknown_extension(ext_name));
            }
            if (!ws()) return false;
            if (eat(',')) continue;
            if (eat(')')) break;
            return fail(msg::attribute_close);
        }
        if (!ws()) return false;
        if (!eat(']')) return fail(msg::attribute_close);
        return true;
    }
    if (word == "type" || word == "schema") {
        tok_ = pos_;
        pos_ = end;
        if (!expect('=', msg::attribute)) return false;
        std::string ignored;
        if (!text(ignored)) return false;
        return expect(']', msg::attribute);
    }
    return fail(msg::attribute);
}

bool Reader::end() {
    if (!ws()) return false;
    if (!at_end()) return fail(msg::trailing);
    return true;
}

// ---- names

bool Reader::ident_char_at(std::size_t p) const {
    if (p >= src_.size()) return false;
    auto b = static_cast<unsigned char>(src_[p]);
    if (b < 0x80) return is_alnum(static_cast<char>(b)) || b == '_';
    std::size_t len;
    return is_ident_continue(decode_utf8(src_, p, len));
}

std::size_t Reader::scan_name(std::size_t p) const {
    const std::size_t n = src_.size();
    if (p >= n) return p;
    std::size_t len;
    if (src_[p] == 'r' && p + 2 < n && src_[p + 1] == '#') {
        std::size_t q = p + 2;
        while (q < n && is_raw_ident_char(decode_utf8(src_, q, len))) q += len;
        if (q > p + 2) return q;
        return p;
    }
    if (!is_ident_start(decode_utf8(src_, p, len))) return p;
    std::size_t q = p + len;
    while (q < n) {
        auto b = static_cast<unsigned char>(src_[q]);
        if (b < 0x80) {
            if (!is_alnum(static_cast<char>(b)) && b != '_') break;
            ++q;
        } else if (is_ident_continue(decode_utf8(src_, q, len))) {
            q += len;
        } else {
            break;
        }
    }
    return q;
}

bool Reader::at_name() const { return scan_name(pos_) > pos_; }

bool Reader::at_name_then(char follow) {
    std::size_t q = scan_name(pos_);
    if (q == pos_) return false;
    const std::size_t pos = pos_, tok = tok_;
    pos_ = q;
    bool found = ws() && peek() == follow;
    pos_ = pos;
    tok_ = tok;
    message_.clear();  // a bad comment is reported when it is read for real
    return found;
}

bool Reader::name(std::string_view& out) {
    if (!ws()) return false;
    std::size_t start = pos_;
    std::size_t end = scan_name(pos_);
    if (end == start) return fail_here(msg::identifier);
    tok_ = start;
    pos_ = end;
    if (src_[start] == 'r' && start + 1 < end && src_[start + 1] == '#') {
        out = src_.substr(start + 2, end - start - 2);
        return true;
    }
    out = src_.substr(start, end - start);
    if (!at_end() && (src_[pos_] == '.' || src_[pos_] == '+' || src_[pos_] == '-')) {
        std::size_t q = pos_, len;
        while (q < src_.size() && is_raw_ident_char(decode_utf8(src_, q, len))) q += len;
        pos_ = q;
        return fail(invalid_std_identifier(src_.substr(start, q - start)));
    }
    return true;
}

bool Reader::keyword(std::string_view word) {
    if (src_.substr(pos_, word.size()) != word || ident_char_at(pos_ + word.size())) return false;
    tok_ = pos_;
    pos_ += word.size();
    return true;
}

// ---- scalars

bool Reader::boolean(bool& out) {
    if (!ws()) return false;
    if (keyword("true")) {
        out = true;
        return true;
    }
    if (keyword("false")) {
        out = false;
        return true;
    }
    return fail_here(msg::boolean);
}

bool Reader::unit() {
    if (!ws()) return false;
    if (!eat('(')) return fail_here(msg::unit);
    if (!ws()) return false;
    if (!eat(')')) return fail_here(msg::unit);
    return true;
}

bool Reader::byte_literal(std::uint64_t& out) {
    // At `b'`.
    tok_ = pos_;
    pos_ += 2;
    if (at_end()) return fail(msg::eof);
    char c = src_[pos_];
    if (c == '\\') {
        ++pos_;
        if (at_end()) return fail(msg::eof);
        char e = src_[pos_++];
        switch (e) {
            case '\\': out = '\\'; break;
            case '\'': out = '\''; break;
            case '"': out = '"'; break;
            case '0': out = 0; break;
            case 'n': out = '\n'; break;
            case 'r': out = '\r'; break;
            case 't': out = '\t'; break;
            case 'x': {
                if (pos_ + 2 > src_.size()) return fail(msg::eof);
                int h = hex_value(src_[pos_]), l = hex_value(src_[pos_ + 1]);
                if (h < 0 || l < 0) return fail(msg::non_hex);
                pos_ += 2;
                out = static_cast<std::uint64_t>(h * 16 + l);
                break;
            }
            default: return fail(msg::unknown_escape);
        }
    } else if (static_cast<unsigned char>(c) < 0x80 && c != '\'') {
        out = static_cast<unsigned char>(c);
        ++pos_;
    } else {
        return fail(msg::byte_literal);
    }
    if (at_end() || src_[pos_] != '\'') return fail_here(msg::byte_literal);
    ++pos_;
    return true;
}

bool Reader::integer(Num want, bool is_signed, unsigned bits, std::uint64_t& magnitude, bool& negative) {
    if (!ws()) return false;
    if (at_end()) return fail(msg::eof);
    negative = false;
    magnitude = 0;
    if (src_.substr(pos_, 2) == "b'") {
        if (!byte_literal(magnitude)) return false;
        if (is_signed && magnitude > 127 && bits == 8) return fail(msg::out_of_bounds);
        return true;
    }
    tok_ = pos_;
    char c = src_[pos_];
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++pos_;
    }
    if (peek() == '_') return fail(msg::leading_underscore);
    unsigned base = 10;
    if (src_.substr(pos_, 2) == "0x") base = 16;
    if (src_.substr(pos_, 2) == "0o") base = 8;
    if (src_.substr(pos_, 2) == "0b") base = 2;
    if (base != 10) {
        pos_ += 2;
        if (peek() == '_') return fail(msg::leading_underscore);
    }
    std::size_t start = pos_;
    std::size_t end = start;
    while (end < src_.size() && (is_alnum(src_[end]) || src_[end] == '_')) ++end;
    if (end == start || (base == 10 && !is_digit(src_[start]))) return fail_here(msg::integer);
    // A type suffix begins with `i` or `u` (or `f` outside hexadecimal).
    std::size_t digits_end = end;
    std::optional<Num> suffix;
    for (std::size_t i = start + 1; i < end; ++i) {
        char s = src_[i];
        if (s == 'i' || s == 'u' || (s == 'f' && base != 16)) {
            if (auto k = suffix_kind(src_.substr(i, end - i))) {
                suffix = k;
                digits_end = i;
            }
            break;
        }
    }
    unsigned __int128 value = 0;
    bool overflow = false;
    for (std::size_t i = start; i < digits_end; ++i) {
        char d = src_[i];
        if (d == '_') continue;
        auto v = static_cast<unsigned>(digit_value(d));
        if (v >= base) {
            pos_ = i;
            return fail(invalid_digit(static_cast<unsigned char>(d), base));
        }
        if (value > (~static_cast<unsigned __int128>(0) - v) / base) overflow = true;
        value = value * base + v;
    }
    pos_ = end;
    if (bits == 0) return true;  // skipped: any suffix, any size
    if (suffix && *suffix != want) return fail(kind_mismatch(want, *suffix));
    if (!suffix && base == 10 && peek() == '.') return fail(msg::integer);
    if (overflow) return fail(msg::out_of_bounds);
    unsigned __int128 limit;
    if (is_signed)
        limit = (static_cast<unsigned __int128>(1) << (bits - 1)) - (negative ? 0 : 1);
    else
        limit = negative ? 0 : (static_cast<unsigned __int128>(1) << bits) - 1;
    if (value > limit) return fail(msg::out_of_bounds);
    magnitude = static_cast<std::uint64_t>(value);
    return true;
}

// Reads the text of a float into `number` (sign removed, underscores dropped into `buf` when
// there are any); `special` is 1 for inf, 2 for NaN, 0 for a decimal number.
bool Reader::float_text(Num want, std::string& buf, std::string_view& number, bool& negative, int& special) {
    if (!ws()) return false;
    if (at_end()) return fail(msg::eof);
    tok_ = pos_;
    negative = false;
    special = 0;
    std::size_t p = pos_;
    if (src_[p] == '+' || src_[p] == '-') {
        negative = src_[p] == '-';
        ++p;
    }
    auto take_suffix = [&](std::size_t q) -> bool {
        // An optional type suffix, which must name this float's kind.
        std::size_t e = q;
        while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
        if (e > q) {
            auto k = suffix_kind(src_.substr(q, e - q));
            if (!k) {
                pos_ = q;
                return fail(msg::float_);
            }
            pos_ = e;
            if (*k != want) return fail(kind_mismatch(want, *k));
        } else {
            pos_ = q;
        }
        return true;
    };
    for (auto [word, kind] : {std::pair{std::string_view("inf"), 1}, std::pair{std::string_view("NaN"), 2}}) {
        if (src_.substr(p, word.size()) == word) {
            std::size_t q = p + word.size();
            std::size_t e = q;
            while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
            if (e == q || ((src_.substr(q, e - q) == "f32" || src_.substr(q, e - q) == "f64") &&
                           !ident_char_at(e))) {
                special = kind;
                return take_suffix(q);
            }
            return fail(msg::float_);
        }
    }
    if (p >= src_.size() || !(is_digit(src_[p]) || src_[p] == '.' || src_[p] == '_'))
        return fail_here(msg::float_);
    // A run of number characters; an underscore needs a digit or an exponent letter before it
    // since the start or the last decimal point.
    std::size_t q = p;
    bool mark = false;
    bool underscores = false;
    for (; q < src_.size(); ++q) {
        char c = src_[q];
        if (c == '_') {
            if (q == p) {
                pos_ = q;
                return fail(msg::leading_underscore);
            }
            if (!mark) {
                pos_ = q;
                return fail(msg::float_underscore);
            }
            underscores = true;
        } else if (is_digit(c) || c == 'e' || c == 'E') {
            mark = true;
        } else if (c == '.') {
            mark = false;
        } else if (c != '+' && c != '-') {
            break;
        }
    }
    number = src_.substr(p, q - p);
    if (underscores) {
        buf.clear();
        for (char c : number)
            if (c != '_') buf += c;
        number = buf;
    }
    const std::string_view clean = number;
    // Grammar: digits [. digits] [e [sign] digits], digits on at least one side of the point.
    std::size_t i = 0, n = clean.size();
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < n && is_digit(clean[i])) ++i, ++int_digits;
    if (i < n && clean[i] == '.') {
        ++i;
        while (i < n && is_digit(clean[i])) ++i, ++frac_digits;
    }
    bool ok = int_digits + frac_digits > 0;
    if (ok && i < n && (clean[i] == 'e' || clean[i] == 'E')) {
        ++i;
        if (i < n && (clean[i] == '+' || clean[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(clean[i])) ++i, ++exp_digits;
        ok = exp_digits > 0;
    }
    if (!ok || i != n) {
        pos_ = q;
        return fail(msg::float_);
    }
    return take_suffix(q);
}

namespace {
// Rounds the cleaned decimal text correctly to F; out of range gives infinity or zero.
template <class F>
F decimal_value(std::string_view clean) {
    F v{};
    auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // The decimal exponent of the first significant digit tells overflow from underflow.
        long exp10 = 0;
        std::size_t e = clean.find_first_of("eE");
        std::string_view mant(clean.data(), e == std::string::npos ? clean.size() : e);
        if (e != std::string::npos) {
            std::string_view ex(clean.data() + e + 1, clean.size() - e - 1);
            bool neg = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            long val = 0;
            for (char c : ex) val = std::min(val * 10 + (c - '0'), 100000L);
            exp10 = neg ? -val : val;
        }
        std::size_t point = mant.find('.');
        if (point == std::string_view::npos) point = mant.size();
        std::size_t first = mant.find_first_not_of("0.");
        long lead = first == std::string_view::npos ? 0
                    : first < point ? static_cast<long>(point - first)
                                    : -static_cast<long>(first - point) + 1;
        v = lead + exp10 > 0 ? std::numeric_limits<F>::infinity() : F(0);
    }
    return v;
}
}  // namespace

bool Reader::f32(float& out) {
    std::string buf;
    std::string_view clean;
    bool negative;
    int special;
    if (!float_text(Num::f32, buf, clean, negative, special)) return false;
    float v = special == 1   ? std::numeric_limits<float>::infinity()
              : special == 2 ? std::numeric_limits<float>::quiet_NaN()
                             : decimal_value<float>(clean);
    out = negative ? -v : v;
    return true;
}

bool Reader::f64(double& out) {
    std::string buf;
    std::string_view clean;
    bool negative;
    int special;
    if (!float_text(Num::f64, buf, clean, negative, special)) return false;
    double v = special == 1   ? std::numeric_limits<double>::infinity()
               : special == 2 ? std::numeric_limits<double>::quiet_NaN()
                              : decimal_value<double>(clean);
    out = negative ? -v : v;
    return true;
}

// ---- texts

// After the backslash. In texts `\x` runs must form UTF-8; in characters one `\x` must be
// ASCII; in byte strings any byte goes.
bool Reader::escape(std::string& out, Quoted kind) {
    if (at_end()) return fail(msg::string_end);
    char e = src_[pos_++];
    switch (e) {
        case '"': out += '"'; return true;
        case '\'': out += '\''; return true;
        case '\\': out += '\\'; return true;
        case '0': out += '\0'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'x': {
            std::string bytes;
            for (;;) {
                if (pos_ + 2 > src_.size()) {
                    pos_ = src_.size();
                    return fail(msg::string_end);
                }
                int h = hex_value(src_[pos_]), l = hex_value(src_[pos_ + 1]);
                if (h < 0 || l < 0) return fail(msg::non_hex);
                pos_ += 2;
                bytes += static_cast<char>(h * 16 + l);
                if (kind == Quoted::bytes) break;
                if (kind == Quoted::character && static_cast<unsigned char>(bytes[0]) > 0x7f)
                    return fail(msg::bad_byte_escape);
                // Continue an incomplete UTF-8 sequence with the next `\x`.
                if (check_utf8(bytes).len == 0 && !is_utf8(bytes) && src_.substr(pos_, 2) == "\\x") {
                    pos_ += 2;
                    continue;
                }
                if (!is_utf8(bytes)) return fail(msg::bad_byte_escape);
                break;
            }
            out += bytes;
            return true;
        }
        case 'u': {
            if (at_end()) return fail(msg::string_end);
            if (src_[pos_] != '{') return fail(msg::missing_brace);
            ++pos_;
            std::uint32_t v = 0;
            int digits = 0;
            while (digits < 6) {
                if (at_end()) return fail(msg::string_end);
                if (src_[pos_] == '}') break;
                int h = hex_value(src_[pos_++]);
                if (h < 0) return fail(msg::non_hex);
                v = v * 16 + static_cast<std::uint32_t>(h);
                ++digits;
            }
            if (digits == 0) return fail(msg::zero_digits);
            if (at_end()) return fail(msg::string_end);
            if (src_[pos_] != '}') return fail(msg::no_close_brace);
            ++pos_;
            if (v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return fail(msg::bad_unicode_escape);
            append_utf8(out, v);
            return true;
        }
        default: return fail(msg::unknown_escape);
    }
}

bool Reader::text(std::string& out) {
    if (!ws()) return false;
    if (at_end()) return fail(msg::eof);
    out.clear();
    if (src_[pos_] == 'r' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == '"' || src_[pos_ + 1] == '#')) {
        tok_ = pos_++;
        std::size_t hashes = 0;
        while (!at_end() && src_[pos_] == '#') ++hashes, ++pos_;
        if (at_end() || src_[pos_] != '"') return fail_here(msg::string);
        ++pos_;
        std::string close = "\"" + std::string(hashes, '#');
        std::size_t end = src_.find(close, pos_);
        if (end == std::string_view::npos) {
            pos_ = src_.size();
            return fail(msg::string_end);
        }
        out.assign(src_.substr(pos_, end - pos_));
        pos_ = end + close.size();
        return true;
    }
    if (!eat('"')) return fail(msg::string);
    for (;;) {
        std::size_t run = pos_;
        while (run < src_.size() && src_[run] != '"' && src_[run] != '\\') ++run;
        out.append(src_.data() + pos_, run - pos_);
        pos_ = run;
        if (at_end()) return fail(msg::string_end);
        if (src_[pos_++] == '"') return true;
        if (!escape(out, Quoted::text)) return false;
    }
}

// ---- skipping any value

bool Reader::skip_value() {
    if (!ws()) return false;
    if (at_end()) return fail(msg::eof);
    char c = src_[pos_];
    switch (c) {
        case '(': return skip_parenthesised();
        case '[':
            eat('[');
            return skip_items(']');
        case '{': return skip_map();
        case '"': {
            std::string ignored;
            return text(ignored);
        }
        case '\'': return skip_char();
        default: break;
    }
    if (c == 'b' && src_.substr(pos_, 2) == "b'") {
        std::uint64_t ignored;
        return byte_literal(ignored);
    }
    if (c == 'b' && (src_.substr(pos_, 2) == "b\"" || src_.substr(pos_, 3) == "br\"" ||
                     src_.substr(pos_, 3) == "br#"))
        return skip_byte_string();
    if (c == 'r' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == '"' || (src_[pos_ + 1] == '#' && scan_name(pos_) == pos_)))
        return skip_raw_text();
    if (is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_') return skip_number();
    if (keyword("true") || keyword("false") || keyword("None")) return true;
    if (keyword("inf") || keyword("NaN") || keyword("inff32") || keyword("inff64") || keyword("NaNf32") ||
        keyword("NaNf64"))
        return true;
    if (keyword("Some")) {
        if (!expect('(', msg::open_paren) || !spend() || !skip_value()) return false;
        give();
        if (!ws()) return false;
        eat(',');
        return expect(')', msg::close_paren);
    }
    if (at_name()) {
        std::string_view ignored;
        if (!name(ignored) || !ws()) return false;
        if (peek() == '(') return skip_parenthesised();
        return true;
    }
    std::size_t len;
    tok_ = pos_;
    return fail(unexpected_char(decode_utf8(src_, pos_, len)));
}

bool Reader::skip_number() {
    if (src_.substr(pos_, 2) == "b'") {
        std::uint64_t ignored;
        return byte_literal(ignored);
    }
    std::size_t p = pos_;
    if (src_[p] == '+' || src_[p] == '-') ++p;
    std::string_view rest = src_.substr(p);
    if (rest.starts_with("inf") || rest.starts_with("NaN")) {
        std::string buf;
        std::string_view number;
        bool neg;
        int special;
        return float_text(rest.substr(3, 3) == "f32" ? Num::f32 : Num::f64, buf, number, neg, special);
    }
    std::uint64_t mag;
    bool neg;
    if (rest.starts_with("0x") || rest.starts_with("0o") || rest.starts_with("0b"))
        return integer(Num::u128, false, 0, mag, neg);
    // Decimal: a float run with any numeric suffix.
    std::size_t q = p;
    while (q < src_.size() && (is_digit(src_[q]) || src_[q] == '.' || src_[q] == 'e' || src_[q] == 'E' ||
                               src_[q] == '_' || src_[q] == '+' || src_[q] == '-'))
        ++q;
    std::size_t e = q;
    while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
    auto kind = suffix_kind(src_.substr(q, e - q)).value_or(Num::f64);
    if (kind != Num::f32 && kind != Num::f64) return integer(kind, false, 0, mag, neg);
    std::string buf;
    std::string_view number;
    int special;
    return float_text(kind, buf, number, neg, special);
}

bool Reader::skip_char() {
    tok_ = pos_++;
    if (at_end()) return fail(msg::eof);
    if (src_[pos_] == '\\') {
        ++pos_;
        std::string ignored;
        if (!escape(ignored, Quoted::character)) return false;
    } else if (src_[pos_] == '\'') {
        return fail(msg::char_);
    } else {
        std::size_t len;
        decode_utf8(src_, pos_, len);
        pos_ += len;
    }
    if (at_end() || src_[pos_] != '\'') return fail_here(msg::char_);
    ++pos_;
    return true;
}

// b"..." with byte escapes, or br"...", br#"..."# taken as they stand.
bool Reader::skip_byte_string() {
    tok_ = pos_++;  // `b`
    if (src_[pos_] == 'r') {
        ++pos_;
        std::size_t hashes = 0;
        while (!at_end() && src_[pos_] == '#') ++hashes, ++pos_;
        if (at_end() || src_[pos_] != '"') return fail_here(msg::byte_string);
        ++pos_;
        std::string close = "\"" + std::string(hashes, '#');
        std::size_t end = src_.find(close, pos_);
        if (end == std::string_view::npos) {
            pos_ = src_.size();
            return fail(msg::string_end);
        }
        pos_ = end + close.size();
        return true;
    }
    ++pos_;  // `"`
    for (;;) {
        while (!at_end() && src_[pos_] != '"' && src_[pos_] != '\\') ++pos_;
        if (at_end()) return fail(msg::string_end);
        if (src_[pos_++] == '"') return true;
        std::string ignored;
        if (!escape(ignored, Quoted::bytes)) return false;
    }
}

bool Reader::skip_raw_text() {
    std::string ignored;
    return text(ignored);
}

bool Reader::skip_parenthesised() {
    eat('(');
    if (!ws()) return false;
    if (eat(')')) return true;  // unit
    if (!at_name_then(':')) return skip_items(')');
    if (!spend()) return false;
    for (;;) {
        if (!ws()) return false;
        if (eat(')')) break;
        std::string_view ignored;
        if (!spend() || !name(ignored)) return false;
        give();
        if (!expect(':', msg::colon) || !spend() || !skip_value()) return false;
        give();
        if (!ws()) return false;
        if (eat(',')) continue;
        if (peek() != ')') return fail_separator(')');
    }
    give();
    return true;
}

bool Reader::skip_items(char close) {
    if (!spend()) return false;
    for (;;) {
        if (!ws()) return false;
        if (eat(close)) break;
        if (!spend() || !skip_value()) return false;
        give();
        if (!ws()) return false;
        if (eat(',')) continue;
        if (peek() != close) return fail_separator(close);
    }
    give();
    return true;
}

bool Reader::skip_map() {
    eat('{');
    if (!spend()) return false;
    for (;;) {
        if (!ws()) return false;
        if (eat('}')) break;
        if (!spend() || !skip_value()) return false;
        give();
        if (!expect(':', msg::colon) || !spend() || !skip_value()) return false;
        give();
        if (!ws()) return false;
        if (eat(',')) continue;
        if (peek() != '}') return fail_separator('}');
    }
    give();
    return true;
}

}  // namespace kvn::detail
