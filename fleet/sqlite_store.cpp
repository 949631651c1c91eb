#include "fleet/store.h"

namespace omt::fleet {

std::unique_ptr<Store> OpenSqliteStore(const std::string& /*path*/) {
  throw StoreError("the Sqlite store is not built yet", false);
}

}  // namespace omt::fleet
