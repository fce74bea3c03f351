export { PosterSheet } from './PosterSheet';
