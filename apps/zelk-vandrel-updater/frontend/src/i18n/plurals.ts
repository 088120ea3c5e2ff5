// Which form of a template a count chooses.

/** Answers the index of the form for `count` among `forms` forms. */
export type PluralsStrategy = (count: number, forms: number) => number;

/** One form: it; two: singular for 1; three: zero, one, many. */
export const defaultPluralsStrategy: PluralsStrategy = (count, forms) => {
  switch (forms) {
    case 1:
      return 0;
    case 2:
      return count === 1 ? 0 : 1;
    case 3:
      return count === 1 ? 1 : count === 0 ? 0 : 2;
    default:
      throw new Error(`Invalid number of templates for default plurals strategy: ${forms}`);
  }
};
