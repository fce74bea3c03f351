// The class renames between the snapshots' build and the build under comparison: each old
// class becomes the listed classes on the same element (none: the class is gone), so the new
// style sheet is tried on the elements that the new markup gives it. Edit it with each
// refactor that renames classes; an empty map compares the sheets on unchanged markup.
export const CLASS_MAP = {
  // error boxes and lines: one kit class each, a page's own class only for its spacing
  'fb-error': ['error-box', 'fb-error'],
  'wl-error': ['error-box', 'wl-error'],
  'cx-error': ['error-box', 'cx-error'],
  'qrc-error': ['error-box', 'qrc-error'],
  'bell-error': ['error-line'],
  'me-field-error': ['error-line', 'me-field-error'],
  'wl-confirm-error': ['error-line'],
  // the welcome page's and the companion guide's heads: one head
  'wl-head': ['solo-head'],
  'wl-head-row': ['solo-head-row', 'wl-head-row'],
  'wl-head-links': ['solo-head-links'],
  'ext-head': ['solo-head'],
  'ext-head-row': ['solo-head-row', 'ext-head-row'],
  'ext-head-links': ['solo-head-links'],
  'ext-hide-narrow': [],
};
