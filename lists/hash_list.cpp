#include "lists/hash_list.h"

#include "lists/compare_text.h"

namespace {

inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

std::string Fmt(const char* pattern, std::string_view key) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out.append(key);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::uint32_t TCaseInsensitiveTraits::Hash(std::string_view key) const {
  std::uint32_t h = 0;
  for (char ch : key) {
    h = (h << 4) + UpperAscii(static_cast<unsigned char>(ch));
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

std::int32_t TCaseInsensitiveTraits::Compare(std::string_view a, std::string_view b) const {
  return lists::CompareTextAscii(a, b);
}

THashListTraits* CaseInsensitiveTraits() {
  static TCaseInsensitiveTraits traits;
  return &traits;
}

THashList::THashList(THashListTraits* traits, std::uint32_t bucketCount) : traits_(traits) {
  Assert(traits != nullptr, "HashList must have traits");
  SetBucketCount(bucketCount);
}

THashList::~THashList() {
  Clear();
  buckets_.clear();
  bucketCount_ = 0;
}

THashNode* THashList::NewNode() { return new THashNode(); }

void THashList::DisposeNode(THashNode* node) { delete node; }

THashNode** THashList::Lookup(std::string_view key) const {
  // A list without buckets holds nothing; callers treat null as "absent,
  // cannot insert".
  if (bucketCount_ == 0) return nullptr;
  if (buckets_.empty()) {
    // Buckets come with the first entry; until then every key is absent.
    // Nothing writes through this link: inserts allocate first.
    static thread_local THashNode* absent = nullptr;
    return &absent;
  }
  auto** link = const_cast<THashNode**>(&buckets_[traits_->Hash(key) % bucketCount_]);
  while (*link) {
    const std::int32_t r = traits_->Compare(key, (*link)->Key);
    if (r == 0) break;
    link = r < 0 ? &(*link)->Left : &(*link)->Right;
  }
  return link;
}

THashNode** THashList::InsertLink(std::string_view key) {
  if (buckets_.empty() && bucketCount_ != 0) buckets_.assign(bucketCount_, nullptr);
  THashNode** link = Lookup(key);
  if (!link) throw EHashList("HashList: no buckets");
  return link;
}

THashNode* THashList::FindNode(std::string_view key) const {
  THashNode** link = Lookup(key);
  return link ? *link : nullptr;
}

void* THashList::GetData(std::string_view key) const {
  THashNode* node = FindNode(key);
  return node ? node->Data : nullptr;
}

bool THashList::Find(std::string_view key, void*& data) const {
  THashNode* node = FindNode(key);
  if (!node) return false;
  data = node->Data;
  return true;
}

bool THashList::Exists(std::string_view key) const { return FindNode(key) != nullptr; }

void THashList::SetData(std::string_view key, void* data) {
  THashNode** link = InsertLink(key);
  if (*link) {
    (*link)->Data = data;
    return;
  }
  THashNode* node = NewNode();
  node->Key.assign(key);
  node->Data = data;
  *link = node;
  ++count_;
}

void THashList::Add(std::string_view key, void* data) {
  THashNode** link = InsertLink(key);
  if (*link) throw EHashList(Fmt("Duplicate hash list entry: %s", key));
  THashNode* node = NewNode();
  node->Key.assign(key);
  node->Data = data;
  *link = node;
  ++count_;
}

void* THashList::Remove(std::string_view key) {
  THashNode** link = Lookup(key);
  if (!link || !*link) throw EHashList(Fmt("Tried to remove invalid node: %s", key));
  void* data = (*link)->Data;
  DeleteLink(link);
  return data;
}

void THashList::DeleteLink(THashNode** link) {
  THashNode* node = *link;
  const bool withPredecessor = deleteWithPredecessor_;
  deleteWithPredecessor_ = !deleteWithPredecessor_;
  if (!withPredecessor) {
    if (!node->Right) {
      *link = node->Left;
    } else if (!node->Right->Left) {
      THashNode* r = node->Right;
      r->Left = node->Left;
      *link = r;
    } else {
      THashNode* p = node->Right;
      THashNode* s = p->Left;
      while (s->Left) {
        p = s;
        s = s->Left;
      }
      p->Left = s->Right;
      s->Left = node->Left;
      s->Right = node->Right;
      *link = s;
    }
  } else {
    if (!node->Left) {
      *link = node->Right;
    } else if (!node->Left->Right) {
      THashNode* l = node->Left;
      l->Right = node->Right;
      *link = l;
    } else {
      THashNode* p = node->Left;
      THashNode* r = p->Right;
      while (r->Right) {
        p = r;
        r = r->Right;
      }
      p->Right = r->Left;
      r->Left = node->Left;
      r->Right = node->Right;
      *link = r;
    }
  }
  --count_;
  DisposeNode(node);
}

void THashList::RemoveData(const void* data) {
  // Links in pre-order, the last found first: deeper nodes go before their
  // ancestors, so every collected link is still valid when its turn comes.
  std::vector<THashNode**> links;
  std::vector<THashNode**> pending;
  for (auto& bucket : buckets_) {
    pending.push_back(&bucket);
    while (!pending.empty()) {
      THashNode** link = pending.back();
      pending.pop_back();
      THashNode* node = *link;
      if (!node) continue;
      if (node->Data == data) links.push_back(link);
      pending.push_back(&node->Right);
      pending.push_back(&node->Left);
    }
  }
  for (auto it = links.rbegin(); it != links.rend(); ++it) DeleteLink(*it);
}

void THashList::ClearTree(THashNode* node) {
  // Post-order without recursion: a degenerate bucket can be a long chain.
  std::vector<THashNode*> stack;
  THashNode* last = nullptr;
  while (node || !stack.empty()) {
    if (node) {
      stack.push_back(node);
      node = node->Left;
      continue;
    }
    THashNode* top = stack.back();
    if (top->Right && last != top->Right) {
      node = top->Right;
    } else {
      stack.pop_back();
      DisposeNode(top);
      last = top;
    }
  }
}

void THashList::Clear() {
  // Most lists die empty (every stored object carries one): no bucket walk.
  if (count_ == 0) return;
  for (auto& bucket : buckets_) {
    THashNode* root = bucket;
    bucket = nullptr;
    if (root) ClearTree(root);
  }
  count_ = 0;
}

void THashList::Iterate(void* userData, THashIterateProc callback) {
  std::vector<THashNode*> pending;
  for (THashNode* root : buckets_) {
    if (!root) continue;
    pending.push_back(root);
    while (!pending.empty()) {
      THashNode* node = pending.back();
      pending.pop_back();
      if (!callback(userData, node->Key, node->Data)) return;
      if (node->Right) pending.push_back(node->Right);
      if (node->Left) pending.push_back(node->Left);
    }
  }
}

void THashList::CollectPairs(std::vector<std::pair<std::string, void*>>& out) const {
  std::vector<THashNode*> pending;
  for (THashNode* root : buckets_) {
    if (!root) continue;
    pending.push_back(root);
    while (!pending.empty()) {
      THashNode* node = pending.back();
      pending.pop_back();
      out.emplace_back(node->Key, node->Data);
      if (node->Right) pending.push_back(node->Right);
      if (node->Left) pending.push_back(node->Left);
    }
  }
}

void THashList::SetBucketCount(std::uint32_t n) {
  if (!buckets_.empty()) {
    if (n > 0) {
      std::vector<std::pair<std::string, void*>> pairs;
      pairs.reserve(static_cast<std::size_t>(count_));
      CollectPairs(pairs);
      // Allocate first: a failing allocation leaves the list as it was.
      std::vector<THashNode*> fresh(n, nullptr);
      Clear();
      buckets_.swap(fresh);
      bucketCount_ = n;
      // Each pair was put in front of the temporary list: add in reverse.
      for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) Add(it->first, it->second);
      return;
    }
    if (count_ != 0) throw EHashList("HashList: must be empty to set size to zero");
    std::vector<THashNode*>().swap(buckets_);
    bucketCount_ = 0;
    return;
  }
  // Most lists stay empty (every stored object carries one): the buckets
  // are allocated by the first insert.
  bucketCount_ = n;
}

void ReleaseHashList(std::unique_ptr<THashList>& list) { list.reset(); }
