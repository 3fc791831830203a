#pragma once
// The splay-tree byte coder of page data: an adaptive prefix code in which
// each coded byte's leaf moves towards the root. One coder per page.

#include <array>
#include <cstdint>
#include <functional>

class TBRStream;

class TBRCompress {
public:
  // Writes through put, or reads through get (get returns false at the end).
  using TPut = std::function<void(std::uint8_t)>;
  using TGet = std::function<bool(std::uint8_t&)>;

  TBRCompress(TBRStream& stream, bool compressing);
  explicit TBRCompress(TPut put);
  explicit TBRCompress(TGet get);
  // A compressing coder writes its last, partly filled byte.
  ~TBRCompress();
  TBRCompress(const TBRCompress&) = delete;
  TBRCompress& operator=(const TBRCompress&) = delete;

  void Compress(std::uint8_t byte);
  // Raises EBRError when the code ends early or reaches the tree's phantom leaf.
  void Expand(std::uint8_t& byte);
  void Flush();

private:
  void Init();
  void Splay(std::uint8_t byte);
  void EmitBit(bool one);

  TPut put_;
  TGet get_;
  bool compressing_;
  int bitPos_ = 0;
  std::uint8_t buffer_ = 0;
  std::array<std::uint16_t, 256> left_{};
  std::array<std::uint16_t, 256> right_{};
  std::array<std::uint8_t, 513> up_{};
};
