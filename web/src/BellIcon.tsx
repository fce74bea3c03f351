// The brand mark lives with the other icons; this name stays for the modules that import it.
export { BellIcon } from './components/icons';
