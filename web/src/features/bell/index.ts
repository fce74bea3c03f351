export { BellCard } from './BellCard';
