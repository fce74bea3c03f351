// What other features use of the daily issue: its selection of the day's notes.
export { buildDailyIssue, type DailyIssue } from './issue';
