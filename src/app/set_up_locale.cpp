// The locales of the process, set once before anything is printed.
#include <clocale>
#include <locale>

#include "app/app.h"

namespace strandel {

void SetUpLocale() {
  // The process locale follows the user's settings; where they name a locale
  // that is not installed, the classic one is kept instead of giving up.
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C");
  std::locale user = std::locale::classic();
  try {
    user = std::locale("");
  } catch (...) {
    // The classic locale it is.
  }
  // Numbers are always plain digits: no grouping, a full stop as decimal point.
  std::locale::global(std::locale(user, std::locale::classic(), std::locale::numeric));
}

}  // namespace strandel
