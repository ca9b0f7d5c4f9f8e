// The asciicast writer's JSON strings: every byte string must encode to a
// valid JSON string (RFC 8259: UTF-8 throughout, control characters escaped)
// that decodes back to the same text; bytes that are not UTF-8 decode to
// U+FFFD, each on its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/asciicast.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if
// there is none (RFC 3629: no overlong forms, no surrogates, up to U+10FFFF).
std::size_t SequenceLength(std::string_view text)
{
    // Bytes are compared as unsigned values, since a plain char may be signed and would make 0x80
    // and above negative. The text must not be empty, which both callers ensure by looping only
    // while bytes remain.
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    // These bounds apply to the second byte alone; later bytes are held to the full 0x80 to 0xBF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte under A0 would be an overlong form of something below U+0800.
        // After ED, one above 9F would be a surrogate: ED A0 80 would spell U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte under 90 would encode a value below U+10000; after F4, one above
        // 8F would pass U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first so that byte(1) is not read past the end of a truncated sequence.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The input as it should come back: ill-formed bytes replaced.
std::string Expected(std::string_view bytes)
{
    std::string text;
    while (!bytes.empty()) {
        const std::size_t length = SequenceLength(bytes);
        if (length == 0) {
            // Only one byte is dropped, and the scan resumes at the next. E2 82 41 therefore
            // becomes two U+FFFD and then "A", not a single replacement for the broken sequence.
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The shifts bind tighter than the & and | around them. U+20AC takes the three-byte branch and
// gives E2 82 AC. Surrogates are not checked here; the caller has already rejected or combined
// them.
void AppendUtf8(uint32_t code_point, std::string& out)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code_point >> 6));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code_point >> 12));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code_point >> 18));
        out.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// A strict reader of one JSON string literal; unset if it is not one.
std::optional<std::string> DecodeJsonString(std::string_view json)
{
    // The size test also rejects a lone quote, which would otherwise pass as both the opening and
    // the closing one.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
        return std::nullopt;
    }
    std::string_view body = json.substr(1, json.size() - 2);
    std::string text;
    while (!body.empty()) {
        const auto c = static_cast<uint8_t>(body[0]);
        if (c == '"' || c < 0x20) {
            return std::nullopt;
        }
        if (c != '\\') {
            const std::size_t length = SequenceLength(body);
            if (length == 0) {
                return std::nullopt;
            }
            text.append(body.substr(0, length));
            body.remove_prefix(length);
            continue;
        }
        // A backslash as the last byte of the body has escaped the closing quote, so the literal
        // never ended.
        if (body.size() < 2) {
            return std::nullopt;
        }
        const char escape = body[1];
        // Both bytes of the escape go before the switch, so in the 'u' case the body already
        // starts at the hex digits.
        body.remove_prefix(2);
        switch (escape) {
        case '"':
            text.push_back('"');
            break;
        case '\\':
            text.push_back('\\');
            break;
        case '/':
            text.push_back('/');
            break;
        case 'b':
            text.push_back('\b');
            break;
        case 'f':
            text.push_back('\f');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'u': {
            // Reads four hex digits and consumes them only if all are valid; -1 means too few or a
            // bad digit.
            const auto unit = [&]() -> int32_t {
                if (body.size() < 4) {
                    return -1;
                }
                int32_t value = 0;
                for (int k = 0; k < 4; ++k) {
                    const int digit = HexDigit(body[static_cast<std::size_t>(k)]);
                    if (digit < 0) {
                        return -1;
                    }
                    value = value * 16 + digit;
                }
                body.remove_prefix(4);
                return value;
            };
            int32_t code_point = unit();
            // A low surrogate is valid only after a high one, so meeting it first is an error.
            if (code_point < 0 || (code_point >= 0xDC00 && code_point <= 0xDFFF)) {
                return std::nullopt;
            }
            if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                if (body.size() < 2 || body[0] != '\\' || body[1] != 'u') {
                    return std::nullopt;
                }
                body.remove_prefix(2);
                const int32_t low = unit();
                // A failed read, -1, is also below 0xDC00 and is rejected here.
                if (low < 0xDC00 || low > 0xDFFF) {
                    return std::nullopt;
                }
                // Each half carries ten bits. For D83D DE00, 0x3D shifted left by ten is 0xF400,
                // and adding 0x10000 and 0x200 gives U+1F600.
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(static_cast<uint32_t>(code_point), text);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

} // namespace

// SequenceLength serves both the decoder and Expected, so a change to it moves what is accepted as
// JSON and what the result is compared with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string json = textdemo::JsonString(bytes);
    const std::optional<std::string> decoded = DecodeJsonString(json);
    if (!decoded || *decoded != Expected(bytes)) {
        std::abort();
    }
    return 0;
}
