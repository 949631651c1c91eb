#include "fleet/store.h"

namespace omt::fleet {

std::unique_ptr<Store> OpenPostgresStore(const std::string& /*conninfo*/) {
  throw StoreError("the Postgres store is not built yet", false);
}

}  // namespace omt::fleet
