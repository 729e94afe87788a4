/* The C interface of the PDF engine module (libcorvalind-pdf.so). The
 * program loads the module at run time and resolves every function listed
 * in pdf_engine_exports.def by name; one missing export fails the load.
 * Nothing here is thread-safe: the program serialises all calls, except
 * cvpdf_render_view_page and cvpdf_render_view_page_rows (see render views
 * below). */
#ifndef CORVALIND_PDF_ENGINE_ABI_H
#define CORVALIND_PDF_ENGINE_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CVPDF_ABI_VERSION 3
#define CVPDF_MODULE_FILE_NAME "libcorvalind-pdf.so"

/* Status codes; the failures of opening keep their own codes. */
enum {
    CVPDF_OK = 0,
    CVPDF_ERR_UNKNOWN = 1,
    CVPDF_ERR_FILE = 2, /* cannot be opened or read */
    CVPDF_ERR_FORMAT = 3, /* not a PDF, or damaged */
    CVPDF_ERR_PASSWORD = 4, /* needs a password */
    CVPDF_ERR_SECURITY = 5, /* unsupported security handler */
    CVPDF_ERR_PAGE = 6, /* page missing or damaged */
    CVPDF_ERR_WRITE = 7 /* the writer callback refused a block */
};

/* The description of the last failure of a call. */
typedef struct cvpdf_error {
    char message[512];
} cvpdf_error;

typedef struct cvpdf_document cvpdf_document;
typedef struct cvpdf_page cvpdf_page;
typedef struct cvpdf_render_view cvpdf_render_view;

/* Receives output bytes; answers 0 when the block was taken. */
typedef int (*cvpdf_write_fn)(void* context, const void* data, size_t size);

int cvpdf_abi_version(void);

/* Opening and creating. A created document saves as PDF `version`
 * (17 for 1.7); an opened one keeps its own when `version` is 0. */
int cvpdf_open_file(const char* path, cvpdf_document** out, cvpdf_error* err);
int cvpdf_create_document(cvpdf_document** out, cvpdf_error* err);
void cvpdf_close_document(cvpdf_document* doc);
int cvpdf_page_count(cvpdf_document* doc);

/* Pages are zero-based. Width and height are in points as the page is
 * shown, that is after its own rotation. */
int cvpdf_load_page(cvpdf_document* doc, int index, cvpdf_page** out, cvpdf_error* err);
void cvpdf_close_page(cvpdf_page* page);
int cvpdf_page_size(cvpdf_page* page, float* width, float* height, cvpdf_error* err);

/* The whole page's text in reading order as UTF-8, lines ending in LF,
 * no trailing line ends; delivered through `write` in one or more blocks. */
int cvpdf_page_text(cvpdf_page* page, cvpdf_write_fn write, void* context, cvpdf_error* err);

/* Draws the page, annotations and form fields included, over opaque white
 * into `rgb` (width x height pixels, R G B bytes, rows `stride` apart),
 * stretched to fill it. The document keeps one renderer and its bitmap for
 * all its pages, so pages of one size render without new allocations. */
int cvpdf_render_page(cvpdf_page* page, int width, int height, unsigned char* rgb, size_t stride, cvpdf_error* err);

/* Render views: a second reading of an opened document with a renderer of
 * its own, for drawing pages on other threads. Opening and closing a view
 * are serialised like every other call, and the document stays open until
 * its views are closed. cvpdf_render_view_page alone may run unserialised:
 * at the same time as calls on other views and on any document, but one
 * view is used by one thread at a time. It draws page `index` exactly as
 * cvpdf_render_page does. */
int cvpdf_open_render_view(cvpdf_document* doc, cvpdf_render_view** out, cvpdf_error* err);
void cvpdf_close_render_view(cvpdf_render_view* view);
int cvpdf_render_view_page(cvpdf_render_view* view, int index, int width, int height, unsigned char* rgb, size_t stride,
                           cvpdf_error* err);
/* The same drawing left in the view's own bitmap, which it keeps from page
 * to page: `rgb` and `stride` answer where its rows are, valid until the
 * view draws again or is closed. Runs unserialised like
 * cvpdf_render_view_page. */
int cvpdf_render_view_page_rows(cvpdf_render_view* view, int index, int width, int height, const unsigned char** rgb,
                                size_t* stride, cvpdf_error* err);

/* Copies page `source_index` of `source` into `dest` before page
 * `dest_index` (the page count appends). `source` may be closed before
 * `dest` is saved. */
int cvpdf_import_page(cvpdf_document* dest, cvpdf_document* source, int source_index, int dest_index, cvpdf_error* err);

/* Appends a `width` x `height` point page showing one baseline JPEG
 * (`pixel_width` x `pixel_height`, RGB) stretched over all of it. */
int cvpdf_append_jpeg_page(cvpdf_document* dest, float width, float height, const unsigned char* jpeg, size_t jpeg_size,
                           int pixel_width, int pixel_height, cvpdf_error* err);

/* Serialises the document; `version` 0 keeps the source's version. */
int cvpdf_save(cvpdf_document* doc, int version, cvpdf_write_fn write, void* context, cvpdf_error* err);

#ifdef __cplusplus
}
#endif

#endif
