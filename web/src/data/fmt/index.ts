export * from './columns';
export * from './classify';
export * from './rules';
export * from './labels';
export * from './notes';
export * from './reader';
