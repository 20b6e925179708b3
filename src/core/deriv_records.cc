#include "core/deriv_records.h"

namespace study {

using textio::int_item;
using textio::real_item;
using textio::text_item;

std::array<textio::Item, 6> report_items(const max_error& m, float dx) {
  return {text_item("Errore Massimo: "), real_item(m.errmax),
          text_item(" quando k= "),      int_item(m.kmax),
          text_item(" o x= "),           real_item(abscissa(m.kmax, dx))};
}

std::array<textio::Item, 6> table_items(const campioni& c, int32_t k) {
  // The exact derivative comes before the forward difference, and the error last.
  return {int_item(k),          real_item(c.x[k]),     real_item(c.f[k]),
          real_item(c.dfex[k]), real_item(c.dfnum[k]), real_item(c.err[k])};
}

}  // namespace study
