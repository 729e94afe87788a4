/* A PDF engine module that lacks one export (the build renames it away):
 * the program must refuse to bind it at all. */
#define CVPDF_EXPORT(name) \
    void name(void);       \
    void name(void) {}
#include "pdf_tools/engine/pdf_engine_exports.def"
