import { PageTitle } from './PageTitle';

export default function AskPage() {
  return <PageTitle title="问书架" />;
}
