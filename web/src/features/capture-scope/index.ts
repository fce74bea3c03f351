export { CaptureScope, useCaptureScope } from './CaptureScope';
export type { CaptureSources } from './capture-scope';
