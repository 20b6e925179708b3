#include "textio/deriv_records.h"

namespace textio {

std::array<Item, 6> report_items(const study::max_error& m, float dx) {
  return {text_item("Errore Massimo: "), real_item(m.errmax),
          text_item(" quando k= "),      int_item(m.kmax),
          text_item(" o x= "),           real_item(study::abscissa(m.kmax, dx))};
}

std::array<Item, 6> table_items(const study::campioni& c, int32_t k) {
  // The exact derivative comes before the forward difference, and the error last.
  return {int_item(k),          real_item(c.x[k]),     real_item(c.f[k]),
          real_item(c.dfex[k]), real_item(c.dfnum[k]), real_item(c.err[k])};
}

}  // namespace textio
