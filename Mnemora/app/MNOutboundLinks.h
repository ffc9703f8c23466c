#pragma once

#include <QLatin1StringView>

// Every outside address the shell's sheets link to, in one place.
namespace MNOutboundLinks {

// The maker's pages and support address (app information sheet).
inline constexpr QLatin1StringView appWebsite{"https://telvik.pl/mnemora"};
inline constexpr QLatin1StringView privacyPolicy{"https://telvik.pl/polityka-prywatnosci"};
inline constexpr QLatin1StringView supportMail{"mailto:mnemora@telvik.pl"};

// The providers' own export instructions (first-run welcome).
inline constexpr QLatin1StringView chatgptExportHelp{
    "https://help.openai.com/en/articles/7260999-how-do-i-export-my-chatgpt-history-and-data"};
inline constexpr QLatin1StringView claudeExportHelp{
    "https://support.anthropic.com/en/articles/9450526-how-can-i-export-my-claude-ai-data"};
inline constexpr QLatin1StringView geminiExportHelp{
    "https://support.google.com/gemini/answer/13278892?hl=en"};

} // namespace MNOutboundLinks
