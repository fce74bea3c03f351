// What the cold-load benchmark runs in node, bundled into one plain module by the benchmark.
export * as store from '../web/src/data/store/library';
export { buildDailyIssue } from '../web/src/features/issue/issue';
export { matchRefs } from '../web/src/data/fmt/reader';
export { readWhole } from '../web/src/data/fmt/notes';
