#include "programming_run_rules.h"

#include <cctype>

namespace zelvo {
namespace {

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string writeErrorDetail(const std::string& error) {
    const std::string::size_type marker = error.rfind("0x");
    if (marker == std::string::npos) {
        return "io";
    }
    std::string digits;
    for (std::string::size_type i = marker + 2; i < error.size() && isHexDigit(error[i]); ++i) {
        digits += error[i];
    }
    if (digits.empty()) {
        return "io";
    }
    if (digits.size() > 4) {
        digits = digits.substr(digits.size() - 4);
    }
    return "0x" + digits;
}

} // namespace zelvo
