// This binary links the schema layer and the layers below it, nothing
// above: what the upper layers provide is refused with a message that
// names the missing layer and its registration call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "database/schema/persistent_factory.h"
#include "database/store/gdf_exception.h"
#include "database/store/layer_registry.h"
#include "database/store/local_filer.h"
#include "tests/database/support/store_session.h"

using namespace database;
using namespace database_test;

namespace {

// Turns a refusal into a string: the callable runs, and the text of an EGdfException it raises
// comes back for comparison. The tests build on each other: the first shows that the layers are
// absent, the second pins the exact wording, and the third meets the same refusal through a DDL
// statement.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGdfException& e) {
    return e.Message();
  }
  // No expected message equals this text, so a call that wrongly succeeds fails the comparison and
  // shows why.
  return "(nothing raised)";
}

// The other tests rest on this: with a layer registered, RequireLayer would have nothing to
// refuse.
TEST(MissingLayers, NoUpperLayerIsRegisteredHere) {
  for (TGdfLayer layer : {TGdfLayer::Table, TGdfLayer::Query, TGdfLayer::Transaction})
    EXPECT_FALSE(LayerRegistered(layer)) << static_cast<int>(layer);
  EXPECT_EQ(PersistentObjectFactory().ClassByName("TGdfTable"), nullptr);
}

TEST(MissingLayers, MessagesNameTheLayerAndItsCall) {
  struct Case {
    TGdfLayer Layer;
    const char* Expected;
  };
  const Case cases[] = {
      {TGdfLayer::Table,
       "The object database's table layer is not registered: the program must call "
       "database::RegisterTableLayer() at its start"},
      {TGdfLayer::Query,
       "The object database's query layer is not registered: the program must call "
       "database::RegisterQueryLayer() at its start"},
      {TGdfLayer::Transaction,
       "The object database's transaction layer is not registered: the program must call "
       "database::RegisterTransactionLayer() at its start"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MissingLayerMessage(c.Layer), c.Expected);
    // The message must also arrive as an EGdfException; any other exception type would pass
    // through MessageOf and fail the test.
    EXPECT_EQ(MessageOf([&] { RequireLayer(c.Layer); }), c.Expected);
  }
}

TEST(MissingLayers, DefinitionLanguageNamesTheTableLayer) {
  TTempDir dir;
  TStoreSession s(std::make_shared<TGdfLocalFiler>(dir.File("store.gdf"), false, "LAYERS"));
  s.Start(false);
  // The expected text comes from MissingLayerMessage, whose wording the previous test compares
  // with literals.
  EXPECT_EQ(MessageOf([&] { s.Storage().ExecuteDDL("create TGdfItemClass Person (TGdfIntegerField Age;\r\n)"); }),
            MissingLayerMessage(TGdfLayer::Table));
  // Nothing of the statement was defined.
  EXPECT_EQ(s.Storage().ChildByName("Person"), nullptr);
  s.Rollback();
}

}  // namespace
