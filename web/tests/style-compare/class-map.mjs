// The class renames between the snapshots' build and the build under comparison: each old
// class becomes the listed classes on the same element (none: the class is gone), so the new
// style sheet is tried on the elements that the new markup gives it. Edit it with each
// refactor that renames classes; an empty map compares the sheets on unchanged markup.
export const CLASS_MAP = {};
