// The sample issue's covers, which the welcome page fans out.
export { SAMPLE_COVERS, type SampleCover } from './sample-covers';
