// What the home benchmark measures, bundled into one plain module by the benchmark itself.
export { buildDailyIssue } from '../web/src/issue';
export { paletteRows } from '../web/src/components/shell-model';
export { layoutIssue } from '../web/src/pages/issue/compose';
export { buildNoteIndex } from '../web/src/store/search';
export { assembleLibrary } from '../web/src/store/library';
