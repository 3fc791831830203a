#include "lists/match_like.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Tok : unsigned char { Literal, Any, Run };
struct Token {
  Tok kind;
  char ch;
};

// False when the pattern ends in a lone escape.
bool Tokenize(std::string_view pattern, std::vector<Token>& out) {
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%') {
      if (out.empty() || out.back().kind != Tok::Run) out.push_back({Tok::Run, 0});
    } else if (c == '_') {
      out.push_back({Tok::Any, 0});
    } else if (c == '\\') {
      if (++i >= pattern.size()) return false;
      out.push_back({Tok::Literal, pattern[i]});
    } else {
      out.push_back({Tok::Literal, c});
    }
  }
  return true;
}

}  // namespace

bool MatchLike(std::string_view text, std::string_view pattern) {
  // Scans match every record against one pattern: its tokens are kept.
  thread_local std::vector<Token> toks;
  thread_local std::string lastPattern;
  thread_local bool known = false, lastOk = false;
  if (!known || pattern != lastPattern) {
    toks.clear();
    lastOk = Tokenize(pattern, toks);
    lastPattern.assign(pattern);
    known = true;
  }
  if (!lastOk) return false;
  const std::size_t n = text.size(), m = toks.size();
  std::size_t ti = 0, pi = 0;
  // The last "%" seen and the text position it has been tried to swallow up
  // to: on a mismatch it swallows one more character and matching resumes.
  std::size_t runP = m, runT = 0;
  while (ti < n) {
    if (pi < m && (toks[pi].kind == Tok::Any || (toks[pi].kind == Tok::Literal && toks[pi].ch == text[ti]))) {
      ++ti;
      ++pi;
    } else if (pi < m && toks[pi].kind == Tok::Run) {
      runP = pi++;
      runT = ti;
    } else if (runP < m) {
      pi = runP + 1;
      ti = ++runT;
    } else {
      return false;
    }
  }
  while (pi < m && toks[pi].kind == Tok::Run) ++pi;
  return pi == m;
}

bool MatchLike(const char* text, const char* pattern) {
  if (!text || !pattern) return !text && (!pattern || *pattern == '%');
  return MatchLike(std::string_view(text, std::strlen(text)), std::string_view(pattern, std::strlen(pattern)));
}

char NextLikeWildcard(const char*& cursor) {
  while (*cursor) {
    const char c = *cursor;
    if (c == '%' || c == '\\' || c == '_') {
      ++cursor;
      return c;
    }
    ++cursor;
  }
  return '\0';
}
