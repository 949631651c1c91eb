#include "fleet/store.h"

namespace omt::fleet {

std::unique_ptr<Store> OpenStore(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) return OpenSqliteStore(url.substr(7));
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return OpenPostgresStore(url);
  // Only the kind is named: the rest of an address may carry a password.
  throw StoreError("unknown kind of database \"" + url.substr(0, url.find(':')) + "\" (sqlite:PATH or postgresql://…)",
                   false);
}

}  // namespace omt::fleet
