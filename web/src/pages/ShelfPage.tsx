import { PageTitle } from './PageTitle';

export default function ShelfPage() {
  return <PageTitle title="书架" />;
}
