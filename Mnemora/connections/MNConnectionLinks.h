#pragma once

#include <QLatin1StringView>

// The outside pages the AI connections page links to.
namespace MNConnectionLinks {

// Its maker's installation instructions for Gemini CLI.
inline constexpr QLatin1StringView geminiCliInstall{
    "https://github.com/google-gemini/gemini-cli#-installation"};

} // namespace MNConnectionLinks
