export * from './library';
export * from './search';
export * from './fetch-library';
export * from './reader-docs';
export * from './local-files';
