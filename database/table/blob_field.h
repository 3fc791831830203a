#pragma once
// A blob's content as a memory stream: created for a blob field, it holds
// the content of the table's current record. A writable stream, when it
// ends, is cut at its position and handed to the field as the content
// waiting for that record's post.

#include "database/table/field_types.h"
#include "platform/component/stream.h"

class TGdfBlobStream : public TMemoryStream {
public:
  TGdfBlobStream(TGdfBlobField* field, bool readOnly);
  ~TGdfBlobStream() override;
  TGdfBlobStream(const TGdfBlobStream&) = delete;
  TGdfBlobStream& operator=(const TGdfBlobStream&) = delete;

  bool ReadOnly() const { return readOnly_; }
  const GdfItemAddress& Address() const { return address_; }

private:
  TGdfBlobField* field_;
  bool readOnly_;
  GdfItemAddress address_;
};
