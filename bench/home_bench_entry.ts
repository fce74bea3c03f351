// What the home benchmark measures, bundled into one plain module by the benchmark itself.
export { buildDailyIssue } from '../web/src/features/issue/issue';
export { paletteRows } from '../web/src/app/shell/shell-model';
export { layoutIssue } from '../web/src/features/issue/compose';
export { buildNoteIndex } from '../web/src/data/store/search';
export { assembleLibrary } from '../web/src/data/store/library';
