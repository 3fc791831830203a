#pragma once
// THashList: text keys to untyped data references. Hash and comparison come
// from a traits object, so one class serves case-sensitive and
// case-insensitive tables; each bucket is an unbalanced binary search tree.
// The list never owns the data it refers to.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

TELVANTO_EXCEPTION(EHashList, Exception);

struct THashNode {
  std::string Key;
  void* Data = nullptr;
  THashNode* Left = nullptr;
  THashNode* Right = nullptr;
};

class THashListTraits {
public:
  virtual ~THashListTraits() = default;
  virtual std::uint32_t Hash(std::string_view key) const = 0;
  virtual std::int32_t Compare(std::string_view key1, std::string_view key2) const = 0;
};

// ASCII letters folded to upper case; other bytes by code.
class TCaseInsensitiveTraits : public THashListTraits {
public:
  // ELF hash over the upper-cased key; always below 2^28.
  std::uint32_t Hash(std::string_view key) const override;
  std::int32_t Compare(std::string_view key1, std::string_view key2) const override;
};

// The process-wide case-insensitive traits, created on first request.
THashListTraits* CaseInsensitiveTraits();

// Iteration callback: may change the entry's data; returning false stops.
using THashIterateProc = bool (*)(void* userData, const std::string& key, void*& data);

class THashList {
public:
  THashList(THashListTraits* traits, std::uint32_t bucketCount);
  THashList(const THashList&) = delete;
  THashList& operator=(const THashList&) = delete;
  // A subclass that overrides DisposeNode calls Clear in its own destructor.
  virtual ~THashList();

  std::uint32_t BucketCount() const { return bucketCount_; }
  // Rehashes every entry into n buckets; n = 0 needs an empty list.
  void SetBucketCount(std::uint32_t n);
  std::int32_t Count() const { return count_; }
  THashListTraits* Traits() const { return traits_; }

  void* GetData(std::string_view key) const;
  bool Find(std::string_view key, void*& data) const;
  bool Exists(std::string_view key) const;
  void SetData(std::string_view key, void* data);
  void Add(std::string_view key, void* data);
  void* Remove(std::string_view key);
  void RemoveData(const void* data);
  void Clear();
  // Bucket by bucket, pre-order within a bucket; false from the callback
  // stops the walk.
  void Iterate(void* userData, THashIterateProc callback);

protected:
  virtual THashNode* NewNode();
  virtual void DisposeNode(THashNode* node);

private:
  // The link where key is or belongs; null when there are no buckets.
  THashNode** Lookup(std::string_view key) const;
  THashNode** InsertLink(std::string_view key);
  THashNode* FindNode(std::string_view key) const;
  void DeleteLink(THashNode** link);
  void ClearTree(THashNode* node);
  void CollectPairs(std::vector<std::pair<std::string, void*>>& out) const;

  std::uint32_t bucketCount_ = 0;
  std::int32_t count_ = 0;
  std::vector<THashNode*> buckets_;
  bool deleteWithPredecessor_ = false;
  THashListTraits* traits_;
};

// An iteration callback that frees the object an entry refers to (as a T)
// and sets its data to null.
template <class T>
bool FreeDataCallback(void* /*userData*/, const std::string& /*key*/, void*& data) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
  data = nullptr;
  return true;
}

// Frees the list and sets the variable to null.
void ReleaseHashList(std::unique_ptr<THashList>& list);
